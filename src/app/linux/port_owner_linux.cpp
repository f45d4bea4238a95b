// The process listening on a TCP port: the socket's inode from /proc/net/tcp and tcp6, then
// the process holding it among those whose descriptors the user may read.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/port_probe.h"

namespace orvane::app {

namespace {

constexpr int kMaxProcesses = 4096;  // looked into, at most
constexpr int kMaxDescriptors = 4096;  // per process

// The inode of the socket listening on `port`, or empty.
std::string ListeningInode(int64_t port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    for (int n = 0; n < 65536 && std::getline(in, line); ++n) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
      if (std::strtoll(local.c_str() + colon + 1, nullptr, 16) == port && inode != "0") return inode;
    }
  }
  return {};
}

}  // namespace

std::string ListeningProcess(int64_t port) {
  const std::string inode = ListeningInode(port);
  if (inode.empty()) return {};
  const std::string wanted = "socket:[" + inode + "]";
  DIR* proc = opendir("/proc");
  if (!proc) return {};
  std::string found;
  int processes = 0;
  for (dirent* p = readdir(proc); p && found.empty() && processes < kMaxProcesses; p = readdir(proc)) {
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    ++processes;
    const std::string base = std::string("/proc/") + p->d_name;
    DIR* fds = opendir((base + "/fd").c_str());
    if (!fds) continue;  // not ours to look into
    int descriptors = 0;
    for (dirent* f = readdir(fds); f && descriptors < kMaxDescriptors; f = readdir(fds), ++descriptors) {
      char target[64] = {};
      const std::string link = base + "/fd/" + f->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0 || wanted != std::string(target, static_cast<size_t>(n))) continue;
      std::ifstream comm(base + "/comm");
      std::string name;
      std::getline(comm, name);
      found = (name.empty() ? std::string("a process") : name) + " (pid " + p->d_name + ")";
      break;
    }
    closedir(fds);
  }
  closedir(proc);
  return found;
}

}  // namespace orvane::app
