// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreInput.h"

#include "MemoryView.h"
#include "StoreFiles.h"
#include "store/IniDocument.h"
#include "store/LineBreaks.h"
#include "store/PhraseStore.h"
#include "store/StoreWriteError.h"
#include "trainer/Trainer.h"
#include "trainer/TrainerView.h"

#include <QDir>
#include <QFile>

#include <array>
#include <exception>
#include <optional>

namespace frazobor::fuzz {
namespace {

// Takes arbitrary bytes as a store file and checks that reading, writing and the trainer's
// commands keep their promises on them. CheckStoreBytes first looks up the probes, then tries
// planned writes on documents in memory, then runs the commands on a real file in the work folder.
// The yardstick throughout is a fresh document built from the current bytes, whose probe values
// are compared with those from before a change. Each check returns the first fault as text, or an
// empty string when there is none. The names are views, so the text behind them must outlive them.
struct Name {
    QStringView section;
    QStringView key;
};

// The names the program uses, and one it never does, so that a write into one can be
// seen to leave the others alone.
constexpr std::array<Name, 7> kProbes = {{
    {u"Count", u"count"},
    {u"Count", u"save"},
    {u"id1", u"she"},
    {u"id1", u"he"},
    {u"id2", u"she"},
    {u"id2", u"he"},
    {u"other", u"key"},
}};

// The value is both what gets written and what must read back, character for character, outer
// blanks and quotes included.
struct Write {
    Name name;
    QStringView value;
};

// Values that need quoting, Cyrillic, a character Windows-1251 lacks, "#13#10".
constexpr std::array<Write, 4> kWrites = {{
    {{u"Count", u"count"}, u"7"},
    {{u"id1", u"she"}, u"  Привет, \"мир\"  "},
    {{u"id2", u"he"}, u"'ответ' 😀 #13#10 = ; ["},
    {{u"Count", u"save"}, u"-1"},
}};

// Case is ignored, so a name written in another casing still counts as the probe it matches.
bool SameName(Name a, Name b)
{
    return a.section.compare(b.section, Qt::CaseInsensitive) == 0 &&
           a.key.compare(b.key, Qt::CaseInsensitive) == 0;
}

QString Describe(Name name)
{
    return u'[' + name.section.toString() + QStringLiteral("] ") + name.key.toString();
}

// Keeps a missing key apart from an empty value, which shows as a pair of quotes.
QString Show(const std::optional<QString>& value)
{
    return value ? u'"' + *value + u'"' : QStringLiteral("(absent)");
}

using Values = std::array<std::optional<QString>, kProbes.size()>;

// Asks the document as it stands, with whatever its earlier lookups and writes have left in it;
// the overload below starts from the bytes alone. Comparing the two shows where a document has
// drifted from its own bytes.
Values ReadProbes(IniDocument& document)
{
    Values values;
    for (std::size_t i = 0; i < kProbes.size(); ++i)
        values[i] = document.Value(kProbes[i].section, kProbes[i].key);
    return values;
}

Values ReadProbes(QByteArrayView bytes)
{
    IniDocument document(bytes.toByteArray());
    return ReadProbes(document);
}

// Every probe but those in `written` reads as it did.
QString CompareUntouched(const Values& before, QByteArrayView after,
                         std::initializer_list<Name> written, const QString& what)
{
    // The optionals are compared whole, so a key that vanishes, or one that appears with an empty
    // value, counts as a change too.
    const Values now = ReadProbes(after);
    for (std::size_t i = 0; i < kProbes.size(); ++i) {
        bool touched = false;
        for (const Name& name : written)
            touched = touched || SameName(name, kProbes[i]);
        if (!touched && now[i] != before[i])
            return what + QStringLiteral(" changed ") + Describe(kProbes[i]) +
                   QStringLiteral(" from ") + Show(before[i]) + QStringLiteral(" to ") +
                   Show(now[i]);
    }
    return {};
}

// A section the document says cannot be there has none of its probes in a fresh read
// of the document's bytes.
QString CheckSectionsSaidAbsent(IniDocument& document, const QString& when)
{
    const Values fresh = ReadProbes(document.Bytes());
    for (std::size_t i = 0; i < kProbes.size(); ++i) {
        // Checked one way only: a document may say a section could be there when it is not, but a
        // "no" must be true.
        if (!document.MayHoldSection(kProbes[i].section) && fresh[i])
            return QStringLiteral("[") + kProbes[i].section.toString() +
                   QStringLiteral("] was said absent ") + when + QStringLiteral(", yet ") +
                   Describe(kProbes[i]) + QStringLiteral(" reads ") + Show(fresh[i]);
    }
    return {};
}

// Each write alone on the bytes, then all of them one after another on one document,
// which reads every probe after each write as a fresh read of its bytes does: what its
// earlier lookups found of the file, and the sections it said absent, must stay true
// through the writes.
QString CheckPlannedWrites(QByteArrayView bytes)
{
    const Values before = ReadProbes(bytes);
    IniDocument together(bytes.toByteArray());
    if (QString fault = CheckSectionsSaidAbsent(together, QStringLiteral("at the read"));
        !fault.isEmpty())
        return fault;
    (void)ReadProbes(together);
    for (const Write& write : kWrites) {
        // A new document for each write, so that `before` stays the right thing to compare with.
        // The lookup ahead of the write makes it start from a document that has already searched
        // for the name.
        IniDocument alone(bytes.toByteArray());
        (void)alone.Value(write.name.section, write.name.key);
        alone.WriteString(write.name.section, write.name.key, write.value);
        const QByteArray after = alone.Bytes();
        const QString what = QStringLiteral("writing ") + Describe(write.name);
        // Read from the resulting bytes and not from `alone`, which could answer correctly while
        // its bytes are wrong.
        const std::optional<QString> got =
            IniDocument(after).Value(write.name.section, write.name.key);
        if (got != write.value.toString())
            return what + QStringLiteral(" read back ") + Show(got);
        if (QString fault = CompareUntouched(before, after, {write.name}, what); !fault.isEmpty())
            return fault;
        if (ReadProbes(alone) != ReadProbes(after))
            return what + QStringLiteral(" left its document reading other than its bytes");

        // From the second write on, `before` no longer describes this document, so it is held only
        // against a fresh read of its own bytes.
        together.WriteString(write.name.section, write.name.key, write.value);
        if (ReadProbes(together) != ReadProbes(together.Bytes()))
            return what + QStringLiteral(" after the writes before it left the document "
                                         "reading other than its bytes");
        if (QString fault = CheckSectionsSaidAbsent(together, QStringLiteral("after ") + what);
            !fault.isEmpty())
            return fault;
    }
    return {};
}

// `absent` is returned for any text the parser refuses; a missing key goes to the parser as an
// empty string. Callers choose it so that it suits the comparison they make.
qint32 StoredInteger(QByteArrayView bytes, QStringView key, qint32 absent)
{
    const std::optional<QString> text = IniDocument(bytes.toByteArray()).Value(u"Count", key);
    return ParseProfileInteger(text.value_or(QString())).value_or(absent);
}

// Runs the commands one after another on a single file, each starting from what the last one left,
// and compares the file before and after. Expected numbers come from the bytes through
// StoredInteger, not from the trainer under test. A setings.ini already in workDir is overwritten.
QString CheckCommands(QByteArrayView bytes, const QString& workDir)
{
    const QString path = QDir(workDir).filePath(QStringLiteral("setings.ini"));
    {
        // The inner block closes the file, and with that flushes it, before the trainer opens it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes.data(), bytes.size()) != bytes.size())
            return QStringLiteral("cannot set up ") + path;
    }

    MemoryView view;
    Trainer trainer(view);
    trainer.StartUp(workDir + u'/');
    const qint32 count = StoredInteger(bytes, u"count", 0);
    if (view.totalCaption != QStringLiteral("Всего: ") + QString::number(count))
        return QStringLiteral("start-up showed ") + view.totalCaption;
    // Start-up's position shows in the step below, which goes one further.
    const qint32 savePos = StoredInteger(bytes, u"save", 0);

    // Line breaks inside and at the end, an outer blank, quotes and a lone "#1", which begins like
    // the "#13#10" of the planned writes: all of it must come back unchanged.
    const PhrasePair entered{QStringLiteral("Она\r\nвторая строка #1"),
                             QStringLiteral(" 'ответ' 😀\r\n")};
    try {
        QByteArray before = Contents(path);
        Values probes = ReadProbes(before);
        view.SetText(TextBox::NewSheLine, entered.she);
        view.SetText(TextBox::NewAnswer, entered.he);
        const qint32 id = NextId(count);
        // Set in both branches below, since the step after the add starts from it.
        QByteArray after;
        // A count behind the stored pairs must never put the new pair over one of them.
        if (PhraseStore({path, QString(), false}).ReadPair(id) != PhrasePair()) {
            // The id is taken, so the add has to throw. Getting past the call is the fault, and
            // the error must also say that nothing was stored and leave the bytes as they were.
            try {
                trainer.AddPair();
                return QStringLiteral("adding wrote over the stored pair ") + QString::number(id);
            } catch (const StoreWriteError& error) {
                after = Contents(path);
                if (error.Stored() || after != before)
                    return QStringLiteral("a refused add changed the store");
            }
        } else {
            trainer.AddPair();
            after = Contents(path);
            if (StoredInteger(after, u"count", 0) != id)
                return QStringLiteral("adding left count ") +
                       QString::number(StoredInteger(after, u"count", 0));
            // Read back through a store object made for this, so the answer does not come from
            // anything the trainer holds.
            if (const PhrasePair stored = PhraseStore({path, QString(), false}).ReadPair(id);
                stored != entered)
                return QStringLiteral("adding stored ") + stored.she + u'|' + stored.he;
            // Kept in a variable because the names passed below only view its text. If the new id
            // is 1 or 2, its she and he are among the probes and may change; with another id only
            // the count may.
            const QString pairSection = PhraseStore::PairSection(id);
            if (QString fault = CompareUntouched(
                    probes, after,
                    {{u"Count", u"count"}, {pairSection, u"she"}, {pairSection, u"he"}},
                    QStringLiteral("adding"));
                !fault.isEmpty())
                return fault;
        }

        // The file as the add left it becomes the new baseline; after a refused add that is the
        // same bytes as before.
        before = std::move(after);
        probes = ReadProbes(before);
        trainer.ShowNextInOrder();
        after = Contents(path);
        if (const qint32 stepped = StoredInteger(after, u"save", 0); stepped != NextId(savePos))
            return QStringLiteral("stepping left position ") + QString::number(stepped);
        if (QString fault =
                CompareUntouched(probes, after, {{u"Count", u"save"}}, QStringLiteral("stepping"));
            !fault.isEmpty())
            return fault;

        // These two have no result to compare; they fail the check only by throwing. The reset
        // after them must store 0 wherever the walk stood.
        trainer.ShowRandomPhrase();
        trainer.RevealAnswer();
        trainer.ResetWalk();
        // The fallback is -1 here, so that a position the parser refuses cannot pass for the 0
        // expected.
        if (StoredInteger(Contents(path), u"save", -1) != 0)
            return QStringLiteral("reset did not store position 0");
    } catch (const StoreWriteError& error) {
        // Only the refused add may end in this error, and it is caught further in. Here the target
        // is an ordinary file, so a failed write counts as a fault.
        return QStringLiteral("a regular file failed to take a write: ") + error.Message();
    } catch (const std::exception& error) {
        return QStringLiteral("a command threw ") + QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

// workDir must exist and be writable, or the set-up itself is reported as a fault.
QString CheckStoreBytes(QByteArrayView fileBytes, const QString& workDir)
{
    // The reader must take any bytes; reading an integer must never overflow.
    for (const Name& name : kProbes) {
        // A new document for each probe, so that every lookup runs on the raw bytes with nothing
        // found by an earlier one.
        const std::optional<QString> value =
            IniDocument(fileBytes.toByteArray()).Value(name.section, name.key);
        if (value)
            (void)ParseProfileInteger(*value);
    }
    (void)DecodeLineBreaks(
        IniDocument(fileBytes.toByteArray()).Value(u"id1", u"she").value_or(QString()));
    // Comes before the commands, so that a fault in the document itself is reported by the write
    // that shows it and not as a command gone wrong.
    if (QString fault = CheckPlannedWrites(fileBytes); !fault.isEmpty())
        return fault;
    return CheckCommands(fileBytes, workDir);
}

} // namespace frazobor::fuzz
