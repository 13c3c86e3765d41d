// The velmora executable.
#include "app/Cli.h"

int main(int argc, char** argv) { return Velmora::App::Main(argc, argv); }
