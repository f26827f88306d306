// One local file through the storage upload, for bench/upload:
//   veldrin_bench_upload BASE_URL TOKEN FILE
// prints the upload's seconds and the process's peak resident memory in KiB on one line.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "instances/upload.h"
#include "settings/settings.h"
#include "util/context.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: veldrin_bench_upload BASE_URL TOKEN FILE\n";
    return 2;
  }
  veldrin::settings::Settings().base_url = argv[1];
  veldrin::settings::Settings().access_token = argv[2];
  // The progress lines are not part of what is measured.
  std::ostream quiet(nullptr);
  const auto start = std::chrono::steady_clock::now();
  auto file = veldrin::instances::UploadFile(veldrin::util::Context(), argv[3], quiet);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!file) {
    std::cerr << "upload failed: " << file.error().Text() << "\n";
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.4f %ld\n", took.count(), usage.ru_maxrss);
  return 0;
}
