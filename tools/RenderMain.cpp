// lyranexus-render: renders a song through the LyranexusVST bundle offline.

#include "RenderCommand.h"

#include <iostream>

#ifndef LN_DEFAULT_BUNDLE
#define LN_DEFAULT_BUNDLE ""
#endif

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunRenderCommand(args, LN_DEFAULT_BUNDLE, std::cout, std::cerr);
}
