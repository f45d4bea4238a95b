#pragma once
// Coroutine completion that returns errors as values: co_await op(..., awaitTuple) gives a
// tuple whose first element is the error_code.
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace orvane::server {

inline constexpr auto awaitTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace orvane::server
