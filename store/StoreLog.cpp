// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreLog.h"

// Defines the store's log category, with info and debug messages off by default.
Q_LOGGING_CATEGORY(lcStore, "frazobor.store", QtWarningMsg)
