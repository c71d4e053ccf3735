// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: every input is a whole store file; see StoreInput.h for what is
// checked. A broken check aborts, so the fuzzer keeps the input as a crash.
#include "StoreInput.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// The store and its lock live in one directory for the whole run; tmpfs where there is
// one, since every write of the store is flushed to disk.
QString WorkDir()
{
    static const QTemporaryDir dir = [] {
        const QString shm = QStringLiteral("/dev/shm");
        return QDir(shm).exists() ? QTemporaryDir(shm + QStringLiteral("/frazobor-fuzz-XXXXXX"))
                                  : QTemporaryDir();
    }();
    if (!dir.isValid())
        std::abort();
    return dir.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const QString fault = frazobor::fuzz::CheckStoreBytes(bytes, WorkDir());
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "store check failed: %s\n", fault.toUtf8().constData());
        std::abort();
    }
    return 0;
}
