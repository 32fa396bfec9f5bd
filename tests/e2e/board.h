#pragma once

// The build that the end-to-end scenarios of tst_e2e_board.cpp run against:
// the Linux program on the private X display, or the Windows program under
// Wine on it. A build says how its program is copied, started and ended;
// the scenarios are the same for both.

#include "accessibleview.h"
#include "programcopy.h"
#include "x11desktop.h"

#include <memory>

namespace e2e {

// Where the system's move of the window, which the drag regions ask for,
// goes its own way.
struct SystemMove {
    // Windows begins the move from where the pointer is when the program
    // asks for it, at the press or one step later; the Linux stand-in from
    // the first step.
    bool mayBeginAtPress = false;
    // Windows' move, asked for on a MouseMove with no button held, follows
    // the pointer until a click or Escape.
    bool followsWithoutButton = false;
};

class Build {
public:
    virtual ~Build() = default;

    // Makes ready what the program needs besides the desktop. Empty on
    // success.
    virtual QString open() = 0;
    // A copy of the built program folder. Empty on success.
    virtual QString copy(testsupport::ProgramCopy &copy) const = 0;
    // Starts the copy's program on the desktop with its sound going to the
    // PulseAudio server at `soundServer` and `added` in its environment, and
    // waits for its painted window.
    virtual QString start(Pratlux &pratlux, const QString &program, const QString &soundServer,
                          const QProcessEnvironment &added = {}) const = 0;
    // Starts it as start() does, with only `environment` added to the
    // desktop's: the sound goes where that says, the program's own way
    // unless it names another.
    virtual QString startWith(Pratlux &pratlux, const QString &program,
                              const QProcessEnvironment &environment) const = 0;
    // That own way, as the benchmarks name it.
    virtual QString soundWay() const = 0;
    // Ends what the program may leave running after its own process.
    virtual void endAll() const = 0;
    virtual SystemMove systemMove() const = 0;
    // How assistive technology reaches the program on this build's platform.
    virtual std::unique_ptr<AccessibleView> accessibleView() const = 0;
    // Makes the programs started from now on show their window at `factor`
    // (1 for 100 %), as a screen set to that size gives it. Empty on success.
    virtual QString setScale(double factor) = 0;
    // Whether the window's frame scales with it: the program's own does; the
    // system's frame under Wine is its own matter.
    virtual bool frameScales() const = 0;
    // Tells the running program's window that its screen's scale is now
    // `factor`, as moving the window to a screen of another scale does.
    // Empty on success; a build whose toolkit lays the window out again by
    // itself says why it has nothing to tell in `skip`.
    virtual QString changeScale(const Desktop &desktop, double factor, QString &skip) = 0;
};

// The build this test program was made for.
std::unique_ptr<Build> buildUnderTest();

} // namespace e2e
