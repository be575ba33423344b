#pragma once

#include <QCoro/QCoroTask>
#include <functional>

namespace zarvo::desktop {

// Starts a coroutine from a slot. Whatever escapes it goes to the error report, never lost.
void runGuarded(QCoro::Task<> task);

}  // namespace zarvo::desktop
