// vellumcast: the desktop program.
#include "converterapp.h"

int main(int argc, char** argv) { return vc::theApp.InitInstance(argc, argv); }
