#pragma once

#include <functional>

class QObject;

namespace lanzhou {

/// Makes SIGTERM, SIGINT and SIGHUP run `close` on the user-interface thread, so a logout or
/// Ctrl+C ends the program through its ordinary close and still saves every queued append.
/// `context` owns the route and must live as long as it is needed. Call once, on the
/// user-interface thread; false when the signals could not be routed.
bool closeOnTerminationSignals(QObject* context, std::function<void()> close);

} // namespace lanzhou
