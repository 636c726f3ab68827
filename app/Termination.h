#pragma once

class QWidget;

namespace lanzhou {

/// Makes SIGTERM, SIGINT and SIGHUP close `window` the way its close button does, so a logout or
/// Ctrl+C still saves every queued append before the process ends. Call once, on the
/// user-interface thread; false when the signals could not be routed.
bool closeOnTerminationSignals(QWidget* window);

} // namespace lanzhou
