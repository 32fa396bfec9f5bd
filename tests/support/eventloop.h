#pragma once

// Turns of the event loop, for tests that check a window goes on working.

class QObject;

namespace testsupport {

// Whether a timer posted now, with `context` as its receiver, is delivered:
// the event loop turns.
bool eventLoopTurns(QObject *context);

} // namespace testsupport
