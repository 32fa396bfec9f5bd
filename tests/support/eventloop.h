#pragma once

// Waiting in tests: for the event loop to turn, and for a condition that
// another thread brings about.

#include <functional>

class QObject;

namespace testsupport {

// Whether a timer posted now, with `context` as its receiver, is delivered:
// the event loop turns.
bool eventLoopTurns(QObject *context);

// Waits for `condition`, looking every 10 ms without turning the event loop;
// false if it has not come about within 20 s (a failure, not a timing
// assertion).
bool eventually(const std::function<bool()> &condition);

} // namespace testsupport
