// A translation unit that reads Asio before any standard header, the way port_probe.cpp and
// platform_win32.cpp do. It only makes io_contexts, so the context's service (and the join
// in its shutdown) is compiled here while the timer thread is started by
// asio_threads_test.cpp.
#include <asio.hpp>

#include "asio_context_plain.h"

namespace orvane::discovery::test {

asio::io_context* NewContext() { return new asio::io_context; }

}  // namespace orvane::discovery::test
