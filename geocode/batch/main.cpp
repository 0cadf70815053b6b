// geocode-batch: the batch command on its own, until `geocode --batch` takes it over.
#include <iostream>

#include "geocode/batch/BatchCommand.h"
#include "rtl/NumberFormat.h"

int main(int argc, char** argv) {
  rtl::InitFromUserLocale();
  return geocode::batch::RunBatchCommand(argc - 1, argv + 1, std::cin, std::cout, std::cerr);
}
