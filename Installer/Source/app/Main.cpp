// The updater's entry point; Application.h says what the program does.
#include "app/Application.h"

int main() { return RunApplication(); }
