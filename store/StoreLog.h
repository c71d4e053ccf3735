// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The store's log, "frazobor.store": why a write failed, in the operating system's
// words, and why a command had to go on without the lock. Quiet while all is well; the
// user sees only the error box, whose text stays short.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
