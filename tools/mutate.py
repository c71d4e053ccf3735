#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Mutation check: does the test suite catch realistic faults in store/, trainer/, ui/?

Each row of MUTANTS below is one fault a developer could plausibly make: a file, an
exact snippet in it, what replaces the snippet, and what a user would see. For every
row the script puts the fault in, rebuilds the dev preset, runs the whole suite, and
puts the file back exactly as it was (byte for byte, also on Ctrl+C, SIGTERM or an
error). A mutant is killed when a test fails and survives when everything passes. A
row whose fault does not build (the dev preset turns warnings into errors) tests the
compiler, not the suite: it is reported as one to mend, as is a snippet that no longer
occurs exactly once (stale) instead of guessing.

Usage (from a clone of its own: the script edits the sources it tests and builds in
that tree's build/dev, so never point it at a tree someone is working in):

    git clone /path/to/repo /tmp/mutate && cd /tmp/mutate
    tools/mutate.py                  # every row, on the tree the script lives in
    tools/mutate.py /tmp/other-tree  # another tree
    tools/mutate.py --list           # the rows, each checked for staleness
    tools/mutate.py --only 3,17      # just these rows

Before the first mutant the unmutated tree is built and tested once; the run stops if
that fails, as every mutant would then look killed. The suite runs as
`ctest --preset dev -j2 --stop-on-failure`, the unit and window tests first, with
LC_ALL=C.UTF-8, TZ=UTC, QT_QPA_PLATFORM=offscreen and no DISPLAY; a failure counts
only when the failed tests fail again on a rerun, as a shared machine makes a test fail
now and then. Logs of each build and test run go to build/mutate/ in the tree. A full
run takes roughly 25 to 90 minutes on two cores, which is why scripts/test.sh leaves it
out.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class Mutant:
    path: str  # relative to the tree
    find: str  # must occur exactly once in the file
    replace: str
    effect: str  # what a user would see


M = Mutant

MUTANTS = [
    # --- store/: line breaks in values ---------------------------------------------------
    M("store/LineBreaks.cpp",
      '    result.replace(QLatin1String("#13"), QStringLiteral("\\r"));\n'
      '    result.replace(QLatin1String("#10"), QStringLiteral("\\n"));\n',
      '    result.replace(QLatin1String("#10"), QStringLiteral("\\n"));\n'
      '    result.replace(QLatin1String("#13"), QStringLiteral("\\r"));\n',
      "none, a known equivalent: a decoded CR or LF can neither make nor break up a #13 or #10"),
    M("store/LineBreaks.cpp",
      "    result.replace(QLatin1Char('\\r'), QLatin1String(\"#13\"));\n",
      "",
      "adding a pair with several lines fails with an error box: the CR stays in the value"),
    # --- store/: the phrase store --------------------------------------------------------
    M("store/PhraseStore.cpp",
      'QStringLiteral("id") + QString::number(id)',
      'QStringLiteral("id") + QString::number(id - 1)',
      "every pair lands in, and is read from, the section of the pair before it: old stores show the wrong pairs"),
    M("store/PhraseStore.cpp",
      "    m_ini.Contents().WriteString(section, kHeKey, EncodeLineBreaks(pair.he));\n",
      "    m_ini.Contents().WriteString(section, kHeKey, EncodeLineBreaks(pair.she));\n",
      "the answer of an added pair is stored as its she-line"),
    # --- store/: integers as the old program read them -----------------------------------
    M("store/IniDocument.cpp",
      "text[i] == u'$' || text[i] == u'x'",
      "text[i] == u'x'",
      "a count written as $1F reads as 0: the pairs seem gone"),
    M("store/IniDocument.cpp",
      "        negative = text[i] == u'-';\n",
      "        negative = false;\n",
      "a negative in-order position is read as positive: the walk jumps"),
    M("store/IniDocument.cpp",
      "(negative ? 0x80000000ull : 0x7FFFFFFFull)",
      "(negative ? 0x7FFFFFFFull : 0x7FFFFFFFull)",
      "the position -2147483648 reads as 0: the walk restarts from 1"),
    M("store/IniDocument.cpp",
      "base == 16 ? 0xFFFFFFFFull :",
      "base == 16 ? 0x7FFFFFFFull :",
      "a hexadecimal count above $7FFFFFFF reads as 0 instead of wrapping to a negative"),
    M("store/IniDocument.cpp",
      "        else\n            return std::nullopt;\n        magnitude",
      "        else\n            break;\n        magnitude",
      "a count like '12abc' reads as 12 instead of 0"),
    M("store/IniDocument.cpp",
      "base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull)",
      "0xFFFFFFFFull",
      "a decimal count of 3000000000 reads as a negative number instead of 0"),
    # --- store/: the INI dialect ---------------------------------------------------------
    M("store/IniDocument.cpp",
      "    if (end - begin >= 2 && text[begin] == text[end - 1] &&\n",
      "    if (end - begin >= 2 &&\n",
      "a phrase like \"yes' loses its first and last characters"),
    M("store/IniDocument.cpp",
      "(IsBlank(value.front().unicode()) || IsBlank(value.back().unicode()))",
      "IsBlank(value.front().unicode())",
      "a phrase added with a trailing space comes back without it"),
    M("store/IniDocument.cpp",
      "    return c == u' ' || c == u'\\t';\n",
      "    return c == u' ';\n",
      "a value written with a tab after '=' by the old program shows the tab"),
    M("store/CaselessSearch.h",
      "    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;\n",
      "    return c;\n",
      "an old store with [ID1] or COUNT= shows no pairs: names are matched case-sensitively"),
    M("store/IniDocument.cpp",
      '            return (i + 1 < text.Size() && text[i + 1] == kLF) ? QStringLiteral("\\r\\n")\n',
      '            return (false) ? QStringLiteral("\\r\\n")\n',
      "a store from Windows gets lines ending in a lone CR added to it"),
    M("store/IniDocument.cpp",
      "        found.insertNeedsLineBreak = true;\n",
      "",
      "adding to a store whose last line has no line break glues the new key onto that line"),
    M("store/IniDocument.cpp",
      "StaysWindows1251(edit->at, edit->removed, edit->inserted))) {",
      "true)) {",
      "a Windows-1251 store whose only Cyrillic gets overwritten reads as garbage afterwards"),
    M("store/IniDocument.cpp",
      "return IsAscii(*bytes) ? QString::fromLatin1(*bytes) : DecodeText(Encoding(), *bytes);",
      "return IsAscii(*bytes) ? QString::fromLatin1(*bytes) : QString::fromLatin1(*bytes);",
      "Cyrillic phrases show as mojibake"),
    # --- store/: the section lines a document found, kept true through its writes --------
    M("store/IniDocument.cpp",
      "        if (delta != 0) {\n",
      "        if (false) {\n",
      "after a value near the top grows, the next write of the same command lands inside another line"),
    M("store/IniDocument.cpp",
      "        if (m_doc.m_searchDone && moved == sections.end() && end == text.Size()) {\n",
      "        if (true) {\n",
      "a key line written to read as a section line is missed by the rest of the command"),
    M("store/IniDocument.cpp",
      "            m_firstInvalid = taken(*run);\n",
      "            (void)run;\n",
      "a Windows-1251 store rewritten twice in one command can turn to UTF-8 mojibake"),
    # --- store/: a new pair's section told absent without a search -----------------------
    M("store/CaselessSearch.cpp",
      "    std::memset(&lastCase, IsAsciiLetter(last) ? 0x20 : 0, sizeof lastCase);\n",
      "    std::memset(&lastCase, 0, sizeof lastCase);\n",
      "an add writes over a pair a hand stored as [iD12] in a long store: its section is said absent"),
    M("store/CaselessSearch.cpp",
      "    return StandsAtOneOf(bytes + at, lastStart + 1 - at, needle);\n",
      "    return StandsAtOneOf(bytes + at, lastStart - at, needle);\n",
      "an add writes over a pair whose section name ends the file's last line"),
    M("store/IniDocument.cpp",
      "            if (auto body = FindAfter(absentUpTo, name))\n                return body;\n",
      "",
      "an added pair's answer goes into a second copy of its section"),
    M("store/IniDocument.cpp",
      "        for (auto& recent : m_doc.m_recent)\n            move(recent.absentUpTo);\n",
      "",
      "none a user sees yet: a section said absent, then written, is missed once a value before it shrinks"),
    M("store/PhraseStore.cpp",
      "    if (m_ini.Contents().MayHoldSection(section)) {\n",
      "    if (!m_ini.Contents().MayHoldSection(section)) {\n",
      "an add writes over a stored pair when the count is behind"),
    # --- store/: reading the file --------------------------------------------------------
    M("store/FileSystem.cpp",
      "            filled += n;\n        }\n",
      "            filled += n;\n            break;\n        }\n",
      "none, a known equivalent on every file system a test can make: a regular file under 2 GiB"
      " on a local disk gives one read() every byte asked for; on a network or FUSE file system"
      " a store handed over in pieces would be cut after the first, and the next write would"
      " drop the rest"),
    M("store/FileSystem.cpp",
      "                // What came before the error is not the file: a write built on it would\n"
      "                // drop the rest.\n"
      "                return Failed(errno);\n",
      "                break;\n",
      "a read error part-way through the store is taken as its end: the next write drops the rest"),
    M("store/PhraseStore.cpp",
      "    : m_ini(IniDocument::ReadStore(location.path, location.shipped))\n",
      "    : m_ini([&location] {\n"
      "        const StoreLock held(location.path, std::chrono::milliseconds(5000));\n"
      "        return IniDocument::ReadStore(location.path, location.shipped);\n"
      "    }())\n",
      "start-up and 'random phrase' freeze for 5 s while another copy is stopped inside its write"),
    M("store/IniDocument.cpp",
      "    if (shipped.isEmpty() || !IsMissing(own.m_file))\n",
      "    if (shipped.isEmpty() || !IsMissing(own.m_file) || true)\n",
      "a copy installed read-only shows none of the phrases shipped with it, and its first add starts an empty store"),
    M("store/IniDocument.cpp",
      "(read.error == EACCES || read.error == EPERM ||",
      "(read.error == EPERM ||",
      "a shipped store its user may not read fails every add of theirs with an error box,"
      " though their own store could start without it"),
    M("store/IniDocument.cpp",
      " || read.error == ELOOP || read.error == 0);",
      ");",
      "a folder, a FIFO or a loop of links named setings.ini beside a read-only program fails"
      " every add of its user with an error box"),
    M("store/IniDocument.cpp",
      "(read.status == FileStatus::Unreadable && read.error == ENOTDIR)",
      "read.status == FileStatus::Unreadable",
      "a store of the user's own that cannot be read is replaced by the shipped one at the"
      " next add: every pair of theirs is lost"),
    # --- store/: writing the file --------------------------------------------------------
    M("store/IniChange.cpp",
      "    if (!out.commit())\n",
      "    if (!out.commit() && false)\n",
      "a write whose rename fails says nothing: the added pair is silently lost"),
    M("store/IniChange.cpp",
      "    if (!SyncToDisk(out.handle(), SyncWhat::Data)) {\n",
      "    if (false) {\n",
      "after a power cut the store can be an empty or partial file"),
    M("store/IniChange.cpp",
      "    if (!m_lock->SyncDirectory())\n",
      "    if (false)\n",
      "after a power cut the store can be the old file again: the last change is lost"),
    M("store/IniChange.cpp",
      "    if (read.status == FileStatus::Unreadable)\n        m_refusal =",
      "    if (read.status == FileStatus::Unreadable && false)\n        m_refusal =",
      "a store that cannot be read, or whose read fails once, is replaced by the command's keys: every pair is lost"),
    M("store/IniChange.cpp",
      "        (old.owner != ::geteuid() || old.group != ::getegid()) &&\n",
      "        false && (old.owner != ::geteuid() || old.group != ::getegid()) &&\n",
      "after root adds a pair to another user's store the file is root's: that user's next add fails"),
    M("store/FileSystem.cpp",
      "::mkdir(path.constData(), 0700)",
      "::mkdir(path.constData(), 0755)",
      "the user's phrase folder is readable by every user of the machine"),
    # --- store/: where the store is --------------------------------------------------------
    M("store/StoreLocation.cpp",
      "    if (!packaged && named && !Refused(appDir))\n",
      "    if (named && !Refused(appDir))\n",
      "the packaged program run by root writes its store into /usr/bin"),
    M("store/StoreLocation.cpp",
      "    if (!packaged && named && !Refused(appDir))\n",
      "    if (!packaged && !Refused(appDir))\n",
      "in a folder whose name is not UTF-8 the store is setings.ini in the working folder"),
    M("store/StoreLocation.cpp",
      "    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0 &&\n",
      "    return ::access(QFile::encodeName(folder).constData(), W_OK) != 0 &&\n",
      "beside a program in a folder its user may write but not enter, every add fails"),
    M("store/StoreLocation.cpp",
      "    const QString shipped = packaged || !named ? QString() : beside;\n",
      "    const QString shipped = !named ? QString() : beside;\n",
      "the packaged program starts a user's store from a setings.ini found beside it in /usr/bin"),
    M("store/StoreLocation.cpp",
      "    const QString shipped = packaged || !named ? QString() : beside;\n",
      "    const QString shipped = packaged ? QString() : beside;\n",
      "in a folder whose name is not UTF-8 the user's store starts from a setings.ini in the"
      " working folder"),
    M("store/StoreLocation.cpp",
      "(errno == EACCES || errno == EPERM || errno == EROFS)",
      "(errno == EPERM || errno == EROFS)",
      "a program installed where its user cannot write fails every add with an error box"),
    M("store/StoreLocation.cpp",
      "(errno == EACCES || errno == EPERM || errno == EROFS)",
      "(errno == EACCES || errno == EPERM)",
      "a program on a CD or a read-only mount fails every add with an error box"),
    M("store/StoreLocation.cpp",
      "    if (!IsAbsolute(base)) {\n",
      "    if (base.isEmpty()) {\n",
      "with a relative XDG_DATA_HOME the phrases land wherever the program was started from"),
    M("store/StoreLocation.cpp",
      "    if (IsAbsolute(home))\n",
      "    if (!home.isEmpty())\n",
      "with a relative HOME the phrases land wherever the program was started from"),
    M("store/StoreLocation.cpp",
      "    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) {\n",
      "    if (const passwd* account = nullptr; account && account->pw_dir) {\n",
      "started without HOME (from a service or cron), the program keeps its phrases under"
      " /.local/share or fails every add, instead of in the account's home"),
    M("store/StoreLocation.cpp",
      "    if (folder.isEmpty())\n        return {QString(), shipped, false};\n",
      "",
      "started without HOME by a user the system has no account for, the program tries to"
      " keep its phrases under /.local/share"),
    # --- store/: the lock -----------------------------------------------------------------
    M("store/StoreLock.cpp",
      "            return {Attempt::Outcome::Busy, 0};\n",
      "            return {Attempt::Outcome::Locked, 0};\n",
      "two copies at once: one writes while the other holds the store, undoing its change"),
    M("store/StoreLock.cpp",
      "        if (now >= deadline)\n",
      "        if (now >= deadline || true)\n",
      "two copies at once: a command fails with an error box whenever the other is mid-write"),
    M("store/StoreLock.cpp",
      "        result = ::flock(fd, LOCK_EX | LOCK_NB);\n",
      "        result = ::flock(fd, LOCK_SH | LOCK_NB);\n",
      "two copies both take the store at once, and the later write drops the earlier one's change"),
    M("store/StoreLock.cpp",
      "            return {first ? Attempt::Outcome::LockFailed : Attempt::Outcome::WaitFailed, error};\n",
      "            return {first || error == ENOLCK ? Attempt::Outcome::LockFailed\n"
      "                                             : Attempt::Outcome::WaitFailed,\n"
      "                    error};\n",
      "where NFS's lock service goes away while another copy holds the store, the command"
      " writes over the holder's change"),
    M("store/StoreLock.cpp",
      "    const mode_t wanted = writers | (writers << 1);\n",
      "    const mode_t wanted = writers | 0444;\n",
      "any account that may read the store's folder can open its lock file, hold it, and"
      " freeze every write for 5 s before it fails"),
    M("store/StoreLock.cpp",
      "O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0222));",
      "O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0222));",
      "a FIFO named setings.ini.lock beside the store freezes every writing command for good"),
    M("store/StoreLock.cpp",
      "    const Attempt attempt = TakeLock(m_lock.Get(), deadline);\n",
      "    const Attempt attempt = TakeLock(m_directory.IsOpen() ? m_directory.Get() : m_lock.Get(), deadline);\n",
      "the lock is on the folder again: anyone who may read it can block every write"),
    M("store/StoreLock.cpp",
      "    if (::geteuid() != 0)\n        return;\n",
      "    if (true)\n        return;\n",
      "after root adds a pair to another user's store, every add of that user's fails: the"
      " lock file is root's, and only root may open it"),
    M("store/StoreLock.cpp",
      "        if (errno != EACCES) {\n",
      "        if (true) {\n",
      "in a folder of mode 0300 (write and enter, no listing) every write fails"),
    M("store/StoreLock.cpp",
      "    return SyncToDisk(m_lock.Get(), SyncWhat::FileSystem);\n",
      "    return true;\n",
      "in a folder of mode 0300 the rename is never synced: a power cut can undo a write that"
      " returned"),
    M("store/StoreLock.cpp",
      "        pause = std::min<Clock::duration>(pause * 2, kLongestPause);\n",
      "        pause = pause * 2;\n",
      "behind a copy that holds the store for a second, a command sleeps on in chunks of"
      " 0.5-2 s: the window freezes for up to twice the hold"),
    M("store/FileSystem.cpp",
      "    return SyncEntryOf(QFile::encodeName(parent), path);\n",
      "    return true || SyncEntryOf(QFile::encodeName(parent), path);\n",
      "a user's first add can vanish in a power cut after the window said it was stored:"
      " the new folder was never synced into its parent"),
    M("store/IniDocument.cpp",
      "for (qsizetype begin = from; begin < m_count; begin += kWindow) {",
      "for (qsizetype begin = from; begin < m_count; begin += kWindow + 1) {",
      "a line of exactly 512 bytes runs into the next: a count after a long save= line reads"
      " as 0"),
    M("store/IniDocument.cpp",
      "    } catch (const std::bad_alloc&) {\n        qCWarning(lcStore).noquote() << QStringLiteral(\"%1 (%2 bytes): [%3] %4 is too large to \"\n",
      "    } catch (const std::bad_alloc&) {\n        throw;\n        qCWarning(lcStore).noquote() << QStringLiteral(\"%1 (%2 bytes): [%3] %4 is too large to \"\n",
      "a value too large to decode shows a raw std::bad_alloc box"),
    M("store/PhraseStore.cpp",
      "        if (stored.status == StoredValue::Status::TooLarge) {\n",
      "        if (false) {\n",
      "under a damaged count, an add writes over a pair too large to read: a 500 MB store"
      " becomes 105 bytes"),
    # --- store/: encodings --------------------------------------------------------------
    M("store/TextEncoding.cpp",
      'constexpr const char* kWindows1251 = "windows-1251";\n',
      'constexpr const char* kWindows1251 = "windows-1252";\n',
      "in an old Windows-1251 store every Cyrillic letter shows as a Latin one"),
    M("store/TextEncoding.cpp",
      "        if (!encoder.isValid() || encoder.hasError())\n",
      "        if (!encoder.isValid())\n",
      "in an old Windows-1251 store, a phrase with an emoji is stored with a substitute byte"
      " in its place, for good"),
    M("store/TextEncoding.cpp",
      '    if (fileBytes.startsWith("\\xFF\\xFE"))\n',
      '    if (fileBytes.startsWith("\\xFE\\xFF"))\n',
      "an old UTF-16 store shows no pairs"),
    M("store/TextEncoding.cpp",
      "        QStringDecoder decoder(QStringConverter::Utf16LE,\n",
      "        QStringDecoder decoder(QStringConverter::Utf16BE,\n",
      "phrases of an old UTF-16 store show as CJK characters"),
    M("store/PhraseStore.cpp",
      "        if (stored.status == StoredValue::Status::Found && !stored.text.isEmpty()) {\n",
      "        if (false) {\n",
      "an add after a count edited by hand or damaged (count=abc) writes over the first pair and"
      " says it was stored"),
    M("store/PhraseStore.cpp",
      "    for (const QStringView key : {kSheKey, kHeKey}) {\n",
      "    for (const QStringView key : {kSheKey}) {\n",
      "a stored pair with only its answer is written over by the next add after a bad count"),
    M("store/FileSystem.cpp",
      "    QString existing = QFileInfo(path).canonicalFilePath();\n"
      "    if (!existing.isEmpty())\n"
      "        return existing;\n",
      "    if (QFileInfo(path).isSymLink() && QFileInfo(path).exists())\n"
      "        return QFileInfo(path).absoluteDir().absoluteFilePath(QFileInfo(path).symLinkTarget());\n",
      "a store reached as inner/../phrases.ini through a linked folder is written as a new file"
      " beside the link: the pair never reaches the store every other program opens"),
    M("store/FileSystem.cpp",
      "        file = QDir::isAbsolutePath(next) ? next : realFolder + u'/' + next;\n",
      "        file = QDir::isAbsolutePath(next) ? next : QDir::cleanPath(realFolder + u'/' + next);\n",
      "a link not made yet, reached through a linked folder and '..', is created beside the link"
      " instead of where open() creates it"),
    M("store/IniChange.cpp",
      "    case QFileDevice::NoError:\n    case QFileDevice::UnspecifiedError:\n"
      "        return qt_error_string(error);\n",
      "    case QFileDevice::UnspecifiedError:\n        return qt_error_string(error);\n",
      "a write the disk cut short is logged in Qt's vague, translated words instead of the"
      " system's reason"),
    # --- trainer/ -----------------------------------------------------------------------
    M("store/PhraseStore.cpp",
      "    WriteCount(id);\n    WritePair(id, pair);\n",
      "    WritePair(id, pair);\n    WriteCount(id);\n",
      "a new store starts with the first pair and then the count, unlike every store the Windows program wrote"),
    M("trainer/StartUp.cpp",
      "    QByteArray folder = FolderOf(ExecutablePath());\n",
      "    QByteArray folder = ExecutablePath().isEmpty() ? QByteArray() : FolderOf(QFile::encodeName(\n"
      "        QCoreApplication::arguments().constFirst()));\n",
      "started through a link in another folder, the program keeps its store beside the link"),
    M("trainer/StartUp.cpp",
      "    return QFile::encodeName(named) == folder ? named : QString();\n",
      "    return named;\n",
      "in a folder with a cp866 name the store is looked for in a folder that does not exist,"
      " and every add fails"),
    M("trainer/Trainer.cpp",
      "        if (error.Stored())\n",
      "        if (error.Stored() && false)\n",
      "an add stored but not synced keeps its texts in the boxes and the old total: pressing"
      " again stores the pair twice"),
    M("store/PhraseStore.cpp",
      "    WriteCount(id);\n    WritePair(id, pair);\n",
      "    WriteCount(id);\n    m_ini.Commit();\n    WritePair(id, pair);\n",
      "an add that fails part-way leaves the count raised over a missing pair, shown as an empty phrase"),
    M("trainer/RandomPick.cpp",
      "    for (qint32 j = 0; j < k; ++j) {\n        Reseed();\n",
      "    for (qint32 j = 0; j < k; ++j) {\n",
      "the random phrase follows a different draw than the old program's"),
    M("trainer/RandomPick.cpp",
      "RandomBelow(kMaxCandidates) + 1;",
      "RandomBelow(kMaxCandidates);",
      "now and then 'random phrase' shows an empty pair (id 0)"),
    M("trainer/RandomPick.cpp",
      "candidates[static_cast<std::size_t>(RandomBelow(k))]",
      "candidates[static_cast<std::size_t>(RandomBelow(k - 1))]",
      "the last of the candidates drawn is never the phrase shown"),
    M("trainer/RandomPick.cpp",
      "candidates[static_cast<std::size_t>(RandomBelow(k))]",
      "candidates[static_cast<std::size_t>(RandomBelow(k) * 0)]",
      "the phrase shown is always the first candidate drawn"),
    M("trainer/RandomPick.cpp",
      "    std::array<qint32, kMaxCandidates> candidates{};\n",
      "    if (n < 1)\n        return 0;\n    std::array<qint32, kMaxCandidates> candidates{};\n",
      "with a count of 0 'random phrase' shows pair 0 (empty) instead of pair 1"),
    M("trainer/Trainer.cpp",
      "    return static_cast<qint32>(static_cast<std::uint32_t>(id) + 1u);\n",
      "    return id == 2147483647 ? id : id + 1;\n",
      "at position 2147483647 'in order' keeps showing the same pair"),
    M("trainer/Trainer.cpp",
      "    ShowPair(m_view, store.ReadPair(m_savePos));\n"
      "    store.WriteSavePos(m_savePos);\n"
      "    store.Commit();\n",
      "    const PhrasePair pair = store.ReadPair(m_savePos);\n"
      "    store.WriteSavePos(m_savePos);\n"
      "    store.Commit();\n"
      "    ShowPair(m_view, pair);\n",
      "when the position cannot be saved, 'in order' shows nothing new, only the error box"),
    M("trainer/Trainer.cpp",
      "    m_savePos = 0;\n    store.WriteSavePos(m_savePos);\n",
      "    m_savePos = 0;\n",
      "'reset' is forgotten at the next start: the walk carries on where it was"),
    M("trainer/Trainer.cpp",
      "    m_savePos = store.ReadSavePos(m_savePos);\n",
      "",
      "after a restart 'in order' begins again at pair 1"),
    M("trainer/Trainer.cpp",
      '    return QStringLiteral("Всего: ") + QString::number(count);\n',
      '    return QStringLiteral("Всего:") + QString::number(count);\n',
      "the caption reads 'Всего:12'"),
    M("trainer/Trainer.cpp",
      "    m_view.SetText(TextBox::NewSheLine, QString());\n",
      "",
      "after adding a pair its she-line stays in the box"),
    M("trainer/Trainer.cpp",
      "void Trainer::ShowRandomPhrase()\n{\n    m_view.SetAnswerVisible(false);\n",
      "void Trainer::ShowRandomPhrase()\n{\n",
      "a revealed answer stays visible for the next random phrase"),
    M("trainer/Trainer.cpp",
      "void Trainer::ShowNextInOrder()\n{\n    m_view.SetAnswerVisible(false);\n",
      "void Trainer::ShowNextInOrder()\n{\n",
      "a revealed answer stays visible for the next phrase in order"),
    # --- ui/ ----------------------------------------------------------------------------
    M("ui/TForm1.cpp",
      "    m_ui->Label4->setVisible(visible);\n",
      "    m_ui->Label4->setVisible(false);\n",
      "the answer shows without its 'Ты:' caption"),
    M("ui/TForm1.ui",
      "  <tabstop>Memo2</tabstop>\n  <tabstop>Memo1</tabstop>\n",
      "  <tabstop>Memo1</tabstop>\n  <tabstop>Memo2</tabstop>\n",
      "Tab on 'Добавить' visits the she-line box before the answer box"),
    M("ui/TForm1.ui",
      '      <string notr="true">Она:</string>\n'
      "     </property>\n"
      '     <property name="verticalScrollBarPolicy">\n'
      "      <enum>Qt::ScrollBarAlwaysOn</enum>\n"
      "     </property>\n"
      '     <property name="horizontalScrollBarPolicy">\n'
      "      <enum>Qt::ScrollBarAlwaysOff</enum>\n"
      "     </property>\n"
      '     <property name="tabChangesFocus">\n'
      "      <bool>true</bool>\n"
      "     </property>\n"
      '     <property name="lineWrapMode">\n'
      "      <enum>QPlainTextEdit::WidgetWidth</enum>\n"
      "     </property>\n"
      "    </widget>\n"
      '    <widget class="QLabel" name="Label2">\n',
      '      <string notr="true">Она:</string>\n'
      "     </property>\n"
      '     <property name="verticalScrollBarPolicy">\n'
      "      <enum>Qt::ScrollBarAlwaysOn</enum>\n"
      "     </property>\n"
      '     <property name="horizontalScrollBarPolicy">\n'
      "      <enum>Qt::ScrollBarAlwaysOff</enum>\n"
      "     </property>\n"
      '     <property name="lineWrapMode">\n'
      "      <enum>QPlainTextEdit::WidgetWidth</enum>\n"
      "     </property>\n"
      "    </widget>\n"
      '    <widget class="QLabel" name="Label2">\n',
      "Tab in the new she-line box types a tab instead of moving on"),
    M("ui/TForm1.ui",
      '    <widget class="QPushButton" name="Button1">\n'
      '     <property name="geometry">\n'
      "      <rect>\n"
      "       <x>176</x>\n"
      "       <y>256</y>\n",
      '    <widget class="QPushButton" name="Button1">\n'
      '     <property name="geometry">\n'
      "      <rect>\n"
      "       <x>40</x>\n"
      "       <y>200</y>\n",
      "'Добавить' moved in the form file sits over the answer box"),
    M("ui/TForm1.ui",
      '   <property name="accessibleName">\n'
      '    <string notr="true">Подпись</string>\n',
      '   <property name="accessibleName">\n'
      '    <string notr="true">© ФБ</string>\n',
      "a screen reader reads the signature out as its letters instead of 'Подпись'"),
    M("ui/TForm1.cpp",
      "m_ui->Label9})\n        label->adjustSize();\n",
      "m_ui->Label9})\n        (void)label;\n",
      "in DejaVu Sans Condensed the first link of 'О программе' is cut short (in Liberation"
      " Sans or Arimo, whose sizes the form file holds, nothing shows)"),
    M("ui/TForm1.cpp",
      "    setBackgroundRole(QPalette::Button);\n",
      "",
      "under a theme whose window and button colours differ, the window is the wrong colour"),
    M("ui/TForm1.cpp",
      "    bind(m_ui->Button5, &QPushButton::clicked, &TForm1::Button5Click);\n",
      "    bind(m_ui->Button5, &QPushButton::clicked, &TForm1::Button4Click);\n",
      "'Сброс' steps the walk instead of resetting it"),
    M("ui/ErrorReport.cpp",
      "message.back().unicode() > u'.'",
      "message.back().unicode() != u'.'",
      "an error whose message ends in '!', ')' or a quote shows a stray full stop after it"),
    M("ui/TForm1.cpp",
      "    return WithWindowsLineBreaks(lines.join(u'\\n'));\n",
      "    return lines.join(u'\\n');\n",
      "multi-line phrases are stored with #10 only, which the Windows program shows on one line"),
    M("ui/WindowsLineBreaks.cpp",
      "        case QChar::LineSeparator:\n",
      "",
      "a line typed with Shift+Enter is stored without a line break"),
    M("ui/TForm1.cpp",
      '    plain.replace(QStringLiteral("\\r\\n"), QStringLiteral("\\n"));\n',
      "",
      "a shown phrase of several lines gets an empty line between its lines"),
    M("ui/TForm1.cpp",
      "    plain.replace(u'\\r', u'\\n');\n",
      "",
      "a stored #13#13#10 (left by the Windows program) shows as one line break, not two"),
    M("ui/EnterPressesButton.cpp",
      "key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter",
      "key->key() != Qt::Key_Return",
      "keypad Enter does not press the focused button"),
    M("ui/EnterPressesButton.cpp",
      "    if (!key->isAutoRepeat())\n",
      "    if (true)\n",
      "holding Enter on 'Добавить' adds the same pair over and over"),
    M("ui/TForm1.cpp",
      "    m_ui->Label5->adjustSize();\n",
      "",
      "the total caption is cut off once the count has more digits than the designed 'Всего:'"),
    M("ui/LinkLabel.cpp",
      "    setForegroundRole(QPalette::WindowText);\n",
      "    setForegroundRole(QPalette::Link);\n",
      "the about tab's links are drawn in the link colour instead of the window-text colour"),
    M("ui/ErrorReport.cpp",
      "        return message + u'.';\n",
      "        return message;\n",
      "the error box reads 'Unable to write to …/setings.ini' without its full stop"),
]


def parse_only(text, total):
    chosen = []
    for piece in text.split(","):
        piece = piece.strip()
        if not piece:
            continue
        if "-" in piece:
            first, last = (int(x) for x in piece.split("-", 1))
            chosen.extend(range(first, last + 1))
        else:
            chosen.append(int(piece))
    for n in chosen:
        if not 1 <= n <= total:
            raise SystemExit(f"--only: no row {n} (rows are 1..{total})")
    return sorted(set(chosen))


def occurrences(tree, mutant):
    target = tree / mutant.path
    if not target.is_file():
        return 0
    data = target.read_bytes()
    return data.count(mutant.find.encode("utf-8"))


def suite_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(LC_ALL="C.UTF-8", TZ="UTC", QT_QPA_PLATFORM="offscreen")
    return env


def run(command, tree, log):
    """Runs a command in the tree with its output in the log; True when it succeeds."""
    with open(log, "a", encoding="utf-8") as out:
        out.write(f"$ {' '.join(command)}\n")
        out.flush()
        result = subprocess.run(command, cwd=tree, env=suite_env(), stdout=out,
                                stderr=subprocess.STDOUT, check=False)
    return result.returncode == 0


def build(tree, log):
    return (run(["cmake", "--preset", "dev"], tree, log)
            and run(["cmake", "--build", "--preset", "dev"], tree, log))


def failed_tests(log):
    """The tests ctest lists as failed at the end of the log."""
    text = Path(log).read_text(encoding="utf-8", errors="replace")
    tail = text.rsplit("The following tests FAILED:", 1)
    if len(tail) < 2:
        return []
    return re.findall(r"^\s*\d+ - (\S+)", tail[1], flags=re.MULTILINE)


def ctest(tree, log, timeout, *extra):
    command = ["ctest", "--preset", "dev", "-j2", *extra]
    if timeout:
        command += ["--timeout", str(timeout)]
    return run(command, tree, log)


# Most faults fail a unit or window test within seconds, so those run first and the rest
# of the suite (copies, injected faults, the installed program, the packages: minutes)
# runs only for a fault they all missed.
STAGES = (("-L", "unit|gui"), ("-LE", "unit|gui"))


def test(tree, log, timeout):
    """Runs the suite: ("pass", []), ("fail", tests) or ("flaky", tests).

    Other work on the machine (another xvfb-run taking the same display, a loaded disk)
    can fail a test now and then. A failure counts only when the failed tests fail again
    at once; one that does not repeat earns that stage one more run, and a second
    failure that does not repeat either is reported as flaky for a look by hand.
    """
    for stage in STAGES:
        seen = []
        for _ in range(2):
            if ctest(tree, log, timeout, *stage, "--stop-on-failure"):
                break
            failed = failed_tests(log)
            seen += failed
            if not ctest(tree, log, timeout, "--rerun-failed"):
                return "fail", failed_tests(log) or failed
        else:
            return "flaky", sorted(set(seen))
    return "pass", []


class Terminated(Exception):
    pass


def on_sigterm(_signum, _frame):
    raise Terminated()


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n", 1)[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tree", nargs="?", type=Path,
                        default=Path(__file__).resolve().parent.parent,
                        help="the source tree to mutate (default: the one this script is in)")
    parser.add_argument("--only", help="rows to run, e.g. 3,17 or 5-9")
    parser.add_argument("--list", action="store_true",
                        help="list the rows, marking stale ones, and run nothing")
    parser.add_argument("--skip-baseline", action="store_true",
                        help="do not build and test the unmutated tree first")
    parser.add_argument("--timeout", type=int, default=300,
                        help="seconds a single test may take (default 300; 0: the preset's)")
    args = parser.parse_args()

    tree = args.tree.resolve()
    rows = parse_only(args.only, len(MUTANTS)) if args.only else list(range(1, len(MUTANTS) + 1))

    if args.list:
        for n in rows:
            mutant = MUTANTS[n - 1]
            count = occurrences(tree, mutant)
            mark = "" if count == 1 else f"  [STALE: snippet found {count} times]"
            print(f"{n:3} {mutant.path}: {mutant.effect}{mark}")
        return 0

    signal.signal(signal.SIGTERM, on_sigterm)
    logs = tree / "build" / "mutate"
    logs.mkdir(parents=True, exist_ok=True)

    if not args.skip_baseline:
        log = logs / "baseline.log"
        log.unlink(missing_ok=True)
        print("baseline: building and testing the unmutated tree ...", flush=True)
        if not build(tree, log) or test(tree, log, args.timeout)[0] != "pass":
            print(f"baseline FAILED: see {log}; fix the tree before mutating it")
            return 2
        print("baseline: passes", flush=True)

    killed, unbuilt, survived, flaky, stale = [], [], [], [], []
    try:
        for n in rows:
            mutant = MUTANTS[n - 1]
            target = tree / mutant.path
            if occurrences(tree, mutant) != 1:
                stale.append(n)
                print(f"#{n:<3} STALE ({occurrences(tree, mutant)} matches) {mutant.path}",
                      flush=True)
                continue
            original = target.read_bytes()
            find = mutant.find.encode("utf-8")
            log = logs / f"mutant-{n:02}.log"
            log.unlink(missing_ok=True)
            started = time.monotonic()
            try:
                target.write_bytes(original.replace(find, mutant.replace.encode("utf-8"), 1))
                if not build(tree, log):
                    outcome = "DOES NOT BUILD: mend the row"
                    unbuilt.append(n)
                else:
                    status, tests = test(tree, log, args.timeout)
                    if status == "fail":
                        outcome = "killed by " + (", ".join(tests) or "ctest")
                        killed.append(n)
                    elif status == "flaky":
                        outcome = "FLAKY (" + ", ".join(tests) + "): look by hand"
                        flaky.append(n)
                    else:
                        outcome = "SURVIVED"
                        survived.append(n)
            finally:
                target.write_bytes(original)
            print(f"#{n:<3} {outcome:40} {time.monotonic() - started:5.0f} s  {mutant.path}",
                  flush=True)
    except (KeyboardInterrupt, Terminated):
        print("\ninterrupted: the file under mutation is restored; results so far:")

    ran = len(killed) + len(survived) + len(flaky)
    print(f"\nkilled {len(killed)} / {ran}"
          + (f"; flaky, undecided: {flaky}" if flaky else "")
          + (f"; rows that do not build: {unbuilt}" if unbuilt else "")
          + (f"; {len(stale)} stale rows skipped: {stale}" if stale else ""))
    for n in survived:
        mutant = MUTANTS[n - 1]
        print(f"  survivor #{n} {mutant.path}: {mutant.effect}")
    return 1 if survived or flaky or stale or unbuilt else 0


if __name__ == "__main__":
    sys.exit(main())
