// qzcluster: the cluster node.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

void Usage() { std::fprintf(stderr, "usage: qzcluster [wait] [--home DIR] [--version]\n"); }

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path home = std::filesystem::current_path();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("QZ Cluster %s\n", QZ_VERSION);
      return 0;
    } else if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      home = argv[++i];
    } else if (std::strcmp(argv[i], "wait") == 0) {
    } else {
      Usage();
      return 2;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  if (ec) {
    std::fprintf(stderr, "qzcluster: cannot create %s: %s\n", home.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
