// Shared test helpers live in this library; see the headers beside this file.
