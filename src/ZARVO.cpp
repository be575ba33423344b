#include "windows/Application.h"

int main(int argc, char** argv)
{
    return zarvo::windows::runApplication(argc, argv);
}
