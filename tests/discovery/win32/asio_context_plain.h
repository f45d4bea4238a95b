#pragma once
namespace asio {
class io_context;
}

namespace orvane::discovery::test {

// Made in a translation unit that includes nothing before Asio.
asio::io_context* NewContext();

}  // namespace orvane::discovery::test
