// The program's entry point: app/compose.cpp chooses the parts it is made of, app/gui.cpp wires them.
#include <string>
#include <vector>

#include "app/compose.h"

int main(int argc, char** argv) { return lumbrake::app::start(std::vector<std::string>(argv, argv + argc)); }
