// ZARVO! Live: the program entry. Everything else lives in the libraries.
#include "app/Application.h"

int main(int argc, char** argv) { return zarvo::app::runApplication(argc, argv); }
