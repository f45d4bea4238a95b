// A phone and an X client measuring the running program from outside, in one run:
//  - first-move latency: a "move" line after a pause until the X cursor has moved;
//  - the program's CPU share while a phone streams 250 move lines a second, how many times
//    a second the cursor moves meanwhile (each Move call moves it), and how many times a
//    second the program's threads are switched out (what a wake-up per line or tick costs
//    shows here, steadier than the CPU share on a busy machine);
//  - a burst of 100,000 moves of x=0.001 written as fast as the socket takes them: how far
//    the cursor travels (500 positions when no motion is lost);
//  - beside the CPU share, the floor this machine sets for it, measured in the same run: the
//    CPU share of a process that does nothing but wake every flush period (8 ms) to read
//    the same stream. What a wake-up costs differs by an order of magnitude between
//    machines (virtual ones pay most), and no program that applies 125 moves a second can
//    wake less often.
// Usage: pointer_probe LABEL PORT PID...   (the PIDs whose CPU time is the program's)
// With POINTER_PROBE_STREAM_ONLY set only the stream runs (to profile the program under it).
// With POINTER_PROBE_MOTION_LOG set the pointer is read, instead of from the X server, from
// that file, the log of a Wayland client that writes a "motion X Y" line at each pointer
// motion it gets (no Wayland compositor tells a client where the pointer is): latencies
// then run to the line's arrival in the file.
#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pos {
  int x = 0, y = 0;
  bool operator==(const Pos&) const = default;
};

// Where the pointer is read: the X server, or a Wayland client's motion log.
class PointerSource {
 public:
  virtual ~PointerSource() = default;
  virtual bool Ok() const = 0;
  virtual Pos Read() = 0;
  // Puts the pointer at (x, y) where the desktop lets a client do so.
  virtual void Home(int x, int y) = 0;
};

class X11Cursor final : public PointerSource {
 public:
  X11Cursor() : dpy_(XOpenDisplay(nullptr)) {}
  ~X11Cursor() override {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  bool Ok() const override { return dpy_ != nullptr; }
  Pos Read() override {
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }
  void Home(int x, int y) override {
    XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
    XSync(dpy_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  Display* dpy_;
};

// The last "motion X Y" (or "enter X Y") line of the log, read as the file grows.
class LogCursor final : public PointerSource {
 public:
  explicit LogCursor(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
  ~LogCursor() override {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const override { return fd_ >= 0; }
  Pos Read() override {
    char buf[65536];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') {
          line_.push_back(buf[i]);
          continue;
        }
        double t, x, y;
        char what[16];
        if (std::sscanf(line_.c_str(), "%lf %15s %lf %lf", &t, what, &x, &y) == 4 &&
            (std::string(what) == "motion" || std::string(what) == "enter")) {
          pos_ = {static_cast<int>(x + 0.5), static_cast<int>(y + 0.5)};
        }
        line_.clear();
      }
    }
    return pos_;
  }
  void Home(int, int) override {}  // a Wayland client cannot place the pointer

 private:
  int fd_;
  std::string line_;
  Pos pos_;
};

std::unique_ptr<PointerSource> OpenCursor() {
  if (const char* log = std::getenv("POINTER_PROBE_MOTION_LOG")) return std::make_unique<LogCursor>(log);
  return std::make_unique<X11Cursor>();
}

bool SendAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') line.push_back(c);
  return line;
}

// Calls `read` with each thread's file `name` (under /proc/PID/task/TID) of the processes.
template <class Read>
void ForEachThreadFile(const std::vector<int>& pids, const char* name, Read read) {
  for (int pid : pids) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream f(dir + "/" + e->d_name + "/" + name);
      read(f);
    }
    closedir(d);
  }
}

// Nanoseconds of CPU the processes' threads have run (schedstat's first field).
double CpuSeconds(const std::vector<int>& pids) {
  double sum = 0;
  ForEachThreadFile(pids, "schedstat", [&](std::ifstream& f) {
    double ns = 0;
    if (f >> ns) sum += ns / 1e9;
  });
  return sum;
}

// Context switches of the processes' threads so far: each is a thread going to sleep or
// being put off the CPU, the cost a line or a tick adds beyond its own work.
long ContextSwitches(const std::vector<int>& pids) {
  long sum = 0;
  ForEachThreadFile(pids, "status", [&](std::ifstream& f) {
    std::string key;
    long n = 0;
    while (f >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        if (f >> n) sum += n;
      }
    }
  });
  return sum;
}

// Writes `lines` move lines of x=dx, 4 ms apart (250 a second): the first half to the
// right, the rest back.
void Stream(int fd, int lines) {
  const auto s0 = Clock::now();
  for (int i = 0; i < lines; ++i) {
    SendAll(fd, i < lines / 2 ? "{\"type\":\"move\",\"x\":0.2,\"y\":0}\n"
                              : "{\"type\":\"move\",\"x\":-0.2,\"y\":0}\n");
    std::this_thread::sleep_until(s0 + std::chrono::microseconds(4000) * (i + 1));
  }
}

// The floor: a child process that wakes every 8 ms, as the program's flush ticks do, reads
// what has come without waiting and counts the lines; its CPU share while the same stream
// flows to it.
double FloorCpuShare(int lines) {
  int ln = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(ln, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ln, 1) != 0 ||
      getsockname(ln, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(ln);
    return -1;
  }
  int out = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(out, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(ln);
    close(out);
    return -1;
  }
  int in = accept(ln, nullptr, nullptr);
  close(ln);
  int one = 1;
  setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const pid_t child = fork();
  if (child == 0) {
    close(out);
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    auto tick = Clock::now();
    char buf[4096];
    long seen = 0;
    for (;;) {
      tick += std::chrono::milliseconds(8);
      cv.wait_until(lock, tick);
      ssize_t n = recv(in, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) _exit(seen > 0 ? 0 : 1);
      for (ssize_t i = 0; i < n; ++i) seen += buf[i] == '\n';
    }
  }
  close(in);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<int> pids{static_cast<int>(child)};
  const double cpu0 = CpuSeconds(pids);
  const auto s0 = Clock::now();
  Stream(out, lines);
  const double wall = std::chrono::duration<double>(Clock::now() - s0).count();
  const double cpu = CpuSeconds(pids) - cpu0;
  close(out);
  int status = 0;
  waitpid(child, &status, 0);
  return 100 * cpu / wall;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pointer_probe LABEL PORT PID...\n");
    return 2;
  }
  const std::string label = argv[1];
  const int port = std::atoi(argv[2]);
  std::vector<int> pids;
  for (int i = 3; i < argc; ++i) pids.push_back(std::atoi(argv[i]));
  std::unique_ptr<PointerSource> cursor = OpenCursor();
  if (!cursor->Ok()) {
    std::fprintf(stderr, "pointer_probe: no X display or motion log\n");
    return 1;
  }

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("pointer_probe: connect");
    return 1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string welcome = ReadLine(fd);
  ReadLine(fd);  // connected
  auto at = welcome.find("\"appCode\":\"");
  if (at == std::string::npos) {
    std::fprintf(stderr, "pointer_probe: no app code in '%s'\n", welcome.c_str());
    return 1;
  }
  at += 11;
  std::string code = welcome.substr(at, welcome.find('"', at) - at);
  SendAll(fd, "{\"type\":\"hello\",\"appCode\":\"" + code + "\"}\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const bool streamOnly = std::getenv("POINTER_PROBE_STREAM_ONLY") != nullptr;
  // The pointer is placed once: under Wine the program knows where the pointer is only from
  // its own moves, so every phase starts where the last one left it.
  cursor->Home(400, 540);
  // One whole move, so that the program's idea of the pointer and the X server's agree.
  SendAll(fd, "{\"type\":\"move\",\"x\":1,\"y\":0}\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The burst first, while the program holds no fraction of a position from earlier moves.
  Pos start = cursor->Read();
  std::string burst;
  for (int i = 0; i < (streamOnly ? 0 : 100000); ++i) burst += "{\"type\":\"move\",\"x\":0.001,\"y\":0}\n";
  SendAll(fd, burst);
  Pos last = cursor->Read();
  auto stable = Clock::now();
  const auto b0 = Clock::now();
  while (Clock::now() - stable < std::chrono::milliseconds(500) && Clock::now() - b0 < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Pos p = cursor->Read();
    if (!(p == last)) stable = Clock::now();
    last = p;
  }
  // First-move latency: 200 moves of 5 positions, 20-50 ms apart, alternating direction.
  std::mt19937 rng(18);
  std::uniform_int_distribution<int> gap(20, 50);
  std::vector<double> latencies;
  int lost = 0;
  for (int i = 0; i < (streamOnly ? 0 : 200); ++i) {
    Pos before = cursor->Read();
    auto t0 = Clock::now();
    SendAll(fd, i % 2 == 0 ? "{\"type\":\"move\",\"x\":1,\"y\":0}\n" : "{\"type\":\"move\",\"x\":-1,\"y\":0}\n");
    bool moved = false;
    while (Clock::now() - t0 < std::chrono::milliseconds(200)) {
      if (!(cursor->Read() == before)) {
        moved = true;
        break;
      }
    }
    if (moved) latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    else ++lost;
    std::this_thread::sleep_for(std::chrono::milliseconds(gap(rng)));
  }

  // A stream of 250 lines a second for 6 s, one position each, right and then back; a second
  // X client counts the cursor's moves.
  std::atomic<bool> streaming{true};
  std::atomic<int> moves{0};
  std::thread counter([&] {
    std::unique_ptr<PointerSource> c = OpenCursor();
    Pos last = c->Read();
    while (streaming) {
      Pos p = c->Read();
      if (!(p == last)) ++moves;
      last = p;
      std::this_thread::sleep_for(std::chrono::microseconds(2000));
    }
  });
  const int streamLines = 1500;
  const double cpu0 = CpuSeconds(pids);
  const long switches0 = ContextSwitches(pids);
  const auto s0 = Clock::now();
  Stream(fd, streamLines);
  const double wall = std::chrono::duration<double>(Clock::now() - s0).count();
  const double cpu = CpuSeconds(pids) - cpu0;
  const long switches = ContextSwitches(pids) - switches0;
  streaming = false;
  counter.join();

  close(fd);
  cursor.reset();
  const double floor = FloorCpuShare(streamLines);

  std::printf("%s: first-move latency over %zu moves (%d not seen): p50 %.2f ms (goal <= 1), "
              "p90 %.2f ms, p99 %.2f ms (goal <= 8.5)\n",
              label.c_str(), latencies.size(), lost, Percentile(latencies, 0.5),
              Percentile(latencies, 0.9), Percentile(latencies, 0.99));
  std::printf("%s: streaming %d lines/s: CPU %.2f %% of one core (goal <= 1), cursor moves %.1f/s "
              "(goal <= 125), context switches %.0f/s\n",
              label.c_str(), static_cast<int>(streamLines / wall + 0.5), 100 * cpu / wall,
              moves / wall, switches / wall);
  std::printf("%s: the floor in the same run, a process that only wakes every 8 ms to read the stream: "
              "CPU %.2f %% of one core (the program uses %.1f times that)\n",
              label.c_str(), floor, floor > 0 ? 100 * cpu / wall / floor : -1.0);
  std::printf("%s: burst of 100000 moves of x=0.001: cursor travel %d of 500\n", label.c_str(),
              last.x - start.x);
  return 0;
}
