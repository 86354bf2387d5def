// The program's entry point: everything it is made of is put together in app/compose.cpp.
#include <string>
#include <vector>

#include "app/compose.h"

int main(int argc, char** argv) { return lumbrake::app::start(std::vector<std::string>(argv, argv + argc)); }
