#include "ops/findEntries.h"

#include "vault/fileList.h"
#include "vault/folderChildren.h"
#include "vault/vault.h"

#include <utility>

namespace {

// Characters that a "\\" keeps literal inside a regular expression's set.
bool specialInSet(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char(']') || c == QLatin1Char('[') ||
           c == QLatin1Char('^') || c == QLatin1Char('-');
}

// The character at text[i] (both halves of a surrogate pair); advances i to
// its last code unit.
QString characterAt(const QString& text, qsizetype& i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        i += 1;
        return text.mid(i - 1, 2);
    }
    return QString(text[i]);
}

// The index of the "]" that closes the set opened at pattern[open], or -1.
qsizetype setEnd(const QString& pattern, qsizetype open) {
    qsizetype j = open + 1;
    if (j < pattern.size() && (pattern[j] == QLatin1Char('!') || pattern[j] == QLatin1Char('^')))
        ++j;
    if (j < pattern.size() && pattern[j] == QLatin1Char(']'))
        ++j; // a "]" first is one of the set
    for (; j < pattern.size(); ++j) {
        if (pattern[j] == QLatin1Char('\\'))
            ++j;
        else if (pattern[j] == QLatin1Char(']'))
            return j;
    }
    return -1;
}

// The regular expression's set for the text between "[" and "]".
QString setExpression(const QString& inner) {
    QString set = QStringLiteral("[");
    qsizetype j = 0;
    if (j < inner.size() && (inner[j] == QLatin1Char('!') || inner[j] == QLatin1Char('^'))) {
        set += QLatin1Char('^');
        ++j;
    }
    for (; j < inner.size(); ++j) {
        if (inner[j] == QLatin1Char('-')) { // a range, or a "-" first or last: itself
            set += inner[j];
            continue;
        }
        if (inner[j] == QLatin1Char('\\') && j + 1 < inner.size())
            ++j;
        const QString m = characterAt(inner, j);
        if (specialInSet(m.front()))
            set += QLatin1Char('\\');
        set += m;
    }
    return set + QLatin1Char(']');
}

// The regular expression of a shell-style pattern.
QString expressionOf(const QString& pattern) {
    QString expression;
    QString literal; // escaped as a whole, so surrogate pairs stay together
    const auto flush = [&] {
        expression += QRegularExpression::escape(literal);
        literal.clear();
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('*')) {
            flush();
            expression += QStringLiteral(".*");
        } else if (c == QLatin1Char('?')) {
            flush();
            expression += QLatin1Char('.');
        } else if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            ++i;
            literal += characterAt(pattern, i);
        } else if (const qsizetype end = c == QLatin1Char('[') ? setEnd(pattern, i) : -1;
                   end >= 0) {
            flush();
            expression += setExpression(pattern.mid(i + 1, end - i - 1));
            i = end;
        } else {
            literal += characterAt(pattern, i); // a "[" without its "]" too
        }
    }
    flush();
    return QRegularExpression::anchoredPattern(expression);
}

// The order of the file list's Details view (TSortState's defaults): the
// folders by name, then the files by name.
void inListOrder(std::vector<TFolderChild>& children) {
    QList<TListEntry> entries;
    for (std::size_t i = 0; i < children.size(); ++i) {
        TListEntry entry;
        const bool isFile = children[i].kind == TChildKind::File;
        entry.kind = isFile ? TListEntry::Kind::File : TListEntry::Kind::Folder;
        entry.caption = children[i].displayName;
        entry.hasSubItems = isFile; // files after folders, as in Details
        entry.position = int(i);
        entries.append(entry);
    }
    sortFileList(entries, TSortState{});
    std::vector<TFolderChild> sorted;
    sorted.reserve(children.size());
    for (const TListEntry& entry : std::as_const(entries))
        sorted.push_back(std::move(children[std::size_t(entry.position)]));
    children = std::move(sorted);
}

} // namespace

TNamePattern::TNamePattern(const QString& pattern)
    : FExpression(expressionOf(pattern), QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption) {}

bool TNamePattern::isValid() const {
    return FExpression.isValid();
}

bool TNamePattern::matches(const QString& name) const {
    return FExpression.match(name).hasMatch();
}

std::vector<TFoundEntry> findEntries(const TVault& vault, const TFolderPosition& below,
                                     const TNamePattern& pattern) {
    std::vector<TFoundEntry> hits;
    walkVaultTree(
        vault.folderPathAt(below), vault.sessionKey(),
        [&](const TWalkStep& step) {
            const bool isFolder = step.child.kind == TChildKind::Folder;
            if (pattern.matches(step.child.displayName)) {
                TFolderPosition folder{below.storageNames + step.storagePath,
                                       below.displayNames + step.displayPath};
                QStringList displayPath = folder.displayNames;
                displayPath.append(step.child.displayName);
                hits.push_back(
                    {std::move(displayPath), isFolder, std::move(folder), step.child.storage});
            }
            return isFolder;
        },
        inListOrder);
    return hits;
}
