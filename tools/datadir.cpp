/*
 * Creates a store directory for the tools and tidies the work files left in it. create() makes a
 * new store file and, in one write transaction, creates every table and fills them through Writer.
 * It can add demo reports and texts, a generated bench set sized by parseGenerate, and then
 * protection of all tables. workPath names hidden per-process work files, and removeDeadWork
 * deletes those whose process no longer exists. syncPath and moveIntoPlace make renames durable.
 * create returns an empty string on success and otherwise a message, after removing the file and
 * folder it made.
 */
#include "tools/datadir.h"
#include "datamodule/protect.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/store.h"
#include "reportdef/schema.h"
#include "tools/exportswap.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <QVariantList>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kvt::datadir {
namespace {

// Caches one positional insert statement per table, built from the number of values in the first
// insert to that table. Later inserts to the same table reuse it, so they must pass the same
// count. Each statement runs through the store with an error text naming the table.
class Writer {
public:
    explicit Writer(Store &store) : m_store(store) {}

    void exec(const QString &sql) { m_store.execute(sql, {}, QStringLiteral("Cannot create the store")); }

    void insert(const QString &table, const QVariantList &values) {
        auto it = m_inserts.find(table);
        if (it == m_inserts.end()) {
            QStringList marks;
            // One mark per value: three values give "insert into T values (?,?,?)".
            for (int i = 0; i < values.size(); ++i)
                marks << QStringLiteral("?");
            it = m_inserts.insert(
                table, QStringLiteral("insert into %1 values (%2)").arg(table, marks.join(QLatin1Char(','))));
        }
        m_store.execute(*it, values, QStringLiteral("insert into %1").arg(table));
    }

private:
    Store &m_store;
    QHash<QString, QString> m_inserts;
};

struct Ctrl {
    const char *name;
    int type;
    const char *label;
    double width;
    double labelWidth;
    bool include;
    int sortIdx;
};

// Control groups of the demo reports, in the order they are stored (not print order).
const Ctrl companyGroup[] = {
    {"RepCompName", 1, "Company", 40, 0, true, 1},
    {"RepCompAddr:1", 1, "Address", 40, 0, true, 2},
    {"RepCompAddr:2", 1, "", 40, 0, false, 3},
    {"CompPhone", 2, "Phone", 30, 12, true, 4},
    {"Logo", 4, "", 20, 0, true, 5},
};
const Ctrl headGroup[] = {
    {"DocTitle", 5, "Quotation", 100, 0, true, 1}, {"DocNo", 2, "No.", 25, 10, true, 2},
    {"DocDate", 3, "Date", 25, 0, true, 3},        {"CustName:1", 1, "Customer", 50, 0, true, 4},
    {"CustName:2", 1, "", 50, 0, false, 5},        {"CustAddr", 2, "Address", 50, 15, true, 12},
};
const Ctrl linesGroup[] = {
    {"Amount", 2, "Amount", 15, 8, true, 120},      {"ItemNo", 1, "Item", 10, 0, true, 1},
    {"ItemDesc", 1, "Description", 40, 0, true, 2}, {"Qty", 3, "Qty", 10, 5, true, 3},
    {"Price", 3, "Price", 15, 6, true, 10},         {"Discount", 2, "Disc.", 10, 0, false, 15},
};
const Ctrl footGroup[] = {
    {"Terms", 6, "terms.txt", 100, 0, true, 1},
    {"PageNo", 1, "Page", 10, 0, true, 2},
    {"Signature", 4, "sign.bmp", 30, 0, false, 3},
    {"Remark", 5, "Thank you for your order", 100, 0, true, 100},
};

// Writes one RepCtrl row per control, in array order. The remaining columns come from the sort
// index so that rows differ: sortIdx 10 gives 10 % 4 = 2, 10 % 16 = 10, and false for the last
// column since 10 % 3 is 1.
template <size_t N>
void addGroup(Writer &w, const QString &rep, const QString &group, const Ctrl (&ctrls)[N]) {
    for (const Ctrl &c : ctrls) {
        // Only types 1 to 3 get a field font; the others store an empty string there.
        const bool hasField = c.type >= 1 && c.type <= 3;
        w.insert(QStringLiteral("RepCtrl"),
                 {rep, group, QString::fromLatin1(c.name), c.type, QString::fromLatin1(c.label), c.width,
                  QStringLiteral("Arial,9,B,0"), hasField ? QStringLiteral("Arial,9,,0") : QString(),
                  c.labelWidth, c.sortIdx % 4, c.include, c.sortIdx, QString(), c.sortIdx % 16, 0.5, 0.5, 0.0,
                  0.0, c.sortIdx % 3 == 0});
    }
}

// Writes four categories, then twelve reports. Each report has five bands, a sixth "Unused" band
// in group None for the first report only, and all four control groups, that is 5 + 6 + 6 + 4 = 21
// controls per report.
void addDemoReports(Writer &w) {
    const QStringList cats = {QStringLiteral("Quotes"), QStringLiteral("Orders"), QStringLiteral("Purchases"),
                              QStringLiteral("Templates")};
    for (const QString &c : cats)
        w.insert(QStringLiteral("RepCat"), {c});

    struct Rep {
        const char *name;
        const char *title;
        const char *cat;
    } reports[] = {
        {"QuoteStd", "Standard Quotation", "Quotes"},  {"QuoteShort", "Short Quotation", "Quotes"},
        {"QuoteLong", "Detailed Quotation", "Quotes"}, {"QuoteLabels", "Quotation Labels", "Quotes"},
        {"OrderConf", "Order Confirmation", "Orders"}, {"OrderPick", "Picking List", "Orders"},
        {"OrderInvoice", "Invoice", "Orders"},         {"OrderDelivery", "Delivery Note", "Orders"},
        {"PurchOrder", "Purchase Order", "Purchases"}, {"PurchRequest", "Request for Quotation", "Purchases"},
        {"PurchReturn", "Return Note", "Purchases"},   {"PurchSummary", "Purchase Summary", "Purchases"},
    };
    int i = 0;
    for (const Rep &r : reports) {
        const QString rep = QString::fromLatin1(r.name);
        // Values alternate with i: report 0 gets 5.0 and P, report 1 gets 6.0 and L, report 3 gets
        // 5.0 again and L.
        w.insert(QStringLiteral("Reports"),
                 {rep, QString::fromLatin1(r.title), 5.0 + i % 3, 5.0, 8.0, 6.0, QString::fromLatin1(r.cat),
                  i % 2 ? QStringLiteral("L") : QStringLiteral("P")});
        // Bands: all band types and both content types; "Detail" and "DetailLabels" share the group Lines.
        w.insert(QStringLiteral("RepBand"),
                 {rep, QStringLiteral("PageHeader"), QStringLiteral("Head"), 1, 0.0, 0.0, 2.0, 1.0, 2, 4});
        w.insert(QStringLiteral("RepBand"),
                 {rep, QStringLiteral("Company"), QStringLiteral("Company"), 1, 0.0, 0.0, 0.0, 2.0, 1, 0});
        w.insert(QStringLiteral("RepBand"),
                 {rep, QStringLiteral("Detail"), QStringLiteral("Lines"), 3, 1.0, 1.0, 0.5, 0.5, 2, 5});
        w.insert(QStringLiteral("RepBand"), {rep, QStringLiteral("DetailLabels"), QStringLiteral("Lines"), 3,
                                             1.0, 1.0, 0.5, 0.5, 1, 15});
        w.insert(QStringLiteral("RepBand"),
                 {rep, QStringLiteral("PageFooter"), QStringLiteral("Foot"), 2, 0.0, 0.0, 1.0, 2.0, 0, 1});
        // Only the first report gets a band whose group holds no controls.
        if (i == 0)
            w.insert(QStringLiteral("RepBand"),
                     {rep, QStringLiteral("Unused"), QStringLiteral("None"), 0, 0.0, 0.0, 0.0, 0.0, 0, 0});
        addGroup(w, rep, QStringLiteral("Company"), companyGroup);
        addGroup(w, rep, QStringLiteral("Head"), headGroup);
        addGroup(w, rep, QStringLiteral("Lines"), linesGroup);
        addGroup(w, rep, QStringLiteral("Foot"), footGroup);
        ++i;
    }
}

// Fills TextField with labels for the editor's own fields and for the fields that demo controls
// print, TextBtn with button texts, and TextMsg with four font entries.
void addTexts(Writer &w) {
    // Field labels: name, label, column label, column width, include.
    struct Txf {
        const char *name, *label, *clm;
        int width;
        bool inc;
    } fields[] = {
        {"RepCatName", "Category", "Category", 100, true},
        {"RepTitle", "Report Title", "Title", 150, true},
        {"RepOrient", "Orientation", "Orient.", 40, true},
        {"RepTopY", "Top", "Top", 40, true},
        {"RepLeftX", "Left", "Left", 40, true},
        {"RepRightX", "Right", "Right", 40, true},
        {"RepBottomY", "Bottom", "Bottom", 40, true},
        {"RbdName", "Band Name", "Band", 100, true},
        {"RbdBox", "Band Frame", "Frame", 40, true},
        {"RbdTopY", "Top", "Top", 40, true},
        {"RbdLeftX", "Left", "Left", 40, true},
        {"RbdRightX", "Right", "Right", 40, true},
        {"RbdBottomY", "Bottom", "Bottom", 40, true},
        {"RctName", "Control Name", "Control", 100, true},
        {"RctInclude", "Include", "Incl.", 30, true},
        {"RctWidth", "Width", "Width", 40, true},
        {"RctType", "Control Type", "Type", 40, true},
        {"RctLabel", "Label Text", "Label", 100, true},
        {"RctLabelWidth", "Label Width", "Lbl W.", 40, true},
        {"RctLabelFnt", "Label Font", "Lbl Font", 80, true},
        {"RctFieldFnt", "Field Font", "Fld Font", 80, true},
        {"RctBox", "Frame", "Frame", 40, true},
        {"RctAlignHorPage", "Alignment", "Align", 40, true},
        {"RctNewLine", "New Line", "NL", 30, true},
        {"RctSpTop", "Top", "Top", 40, true},
        {"RctSpLeft", "Left", "Left", 40, true},
        {"RctSpRight", "Right", "Right", 40, true},
        {"RctSpBottom", "Bottom", "Bottom", 40, true},
        {"_Reports", "Report Layout", "", 0, true},
        {"_RepBand", "Print Band", "", 0, true},
        {"_RepCtrl", "Field/Label/Image", "", 0, true},
        {"_BoxFrameTop", "Top", "", 0, true},
        {"_BoxFrameBottom", "Bottom", "", 0, true},
        {"_BoxFrameLeft", "Left", "", 0, true},
        {"_BoxFrameRight", "Right", "", 0, true},
        // Labels of the fields that report controls print.
        {"RepCompName", "Company Name", "Company", 100, true},
        {"RepCompAddr", "Company Address", "Address", 100, true},
        {"CompPhone", "Company Phone", "Phone", 60, true},
        {"DocNo", "Document Number", "No.", 50, true},
        {"DocDate", "Document Date", "Date", 50, true},
        {"CustName", "Customer Name", "Customer", 100, true},
        {"CustAddr", "Customer Address", "Address", 100, true},
        {"ItemNo", "Item Number", "Item", 50, true},
        {"ItemDesc", "Item Description", "Description", 150, true},
        {"Qty", "Quantity", "Qty", 40, true},
        {"Price", "Unit Price", "Price", 50, true},
        {"Amount", "Line Amount", "Amount", 50, true},
        {"Discount", "Discount", "Disc.", 40, false},
        {"PageNo", "Page Number", "Page", 30, true},
    };
    // Each row holds name, label, column label, width and include, in that order.
    for (const Txf &f : fields)
        w.insert(QStringLiteral("TextField"), {QString::fromLatin1(f.name), QString::fromLatin1(f.label),
                                               QString::fromLatin1(f.clm), f.width, f.inc});

    struct Txb {
        const char *name, *label, *hint, *desc;
        int cat;
    } buttons[] = {
        {"btnRepEdtMenu", "", "Pop-up menu: expand or collapse the tree", "Picture button pop-up menu", 73},
        {"PmRepEdtExpand", "Expand All", "Expand every report, band and control", "Menu expand all", 73},
        {"PmRepEdtCollapse", "Collapse All", "Collapse the whole tree", "Menu collapse all", 73},
        {"OKBtn", "OK", "", "Text button ok", 40},
        {"CancelBtn", "Cancel", "", "Text button cancel", 40},
    };
    for (const Txb &b : buttons)
        w.insert(QStringLiteral("TextBtn"),
                 {QString::fromLatin1(b.name), QString::fromLatin1(b.label), QString::fromLatin1(b.hint),
                  QString::fromLatin1(b.desc), b.cat});

    const char *const fonts[][2] = {
        {"fntLabel", "DejaVu Sans,8,,-2147483640"},
        {"fntField", "DejaVu Sans,8,,-2147483640"},
        {"fntClmLabel", "DejaVu Sans,8,B,-2147483640"},
        {"fntClmField", "DejaVu Sans,8,,-2147483640"},
    };
    // The third column of each TextMsg row is the name with a '+' appended, e.g. "fntLabel+".
    for (const auto &f : fonts)
        w.insert(QStringLiteral("TextMsg"), {QString::fromLatin1(f[0]), QString::fromLatin1(f[1]),
                                             QString::fromLatin1(f[0]) + QLatin1Char('+')});
}

// Each bench report gets benchBands bands, each band with a group of its own holding benchControls
// controls, so RepCtrl receives reports × bands × controls rows. Names are zero-padded: report 7
// is Bench0007, and band 12 is Band012 in group G012.
void addBench(Writer &w, const Options &o) {
    w.insert(QStringLiteral("RepCat"), {QStringLiteral("Bench")});
    for (int r = 1; r <= o.benchReports; ++r) {
        const QString rep = QStringLiteral("Bench%1").arg(r, 4, 10, QLatin1Char('0'));
        w.insert(QStringLiteral("Reports"),
                 {rep, QStringLiteral("Bench report %1").arg(r), 1.0, 1.0, 1.0, 1.0, QStringLiteral("Bench"),
                  r % 2 ? QStringLiteral("P") : QStringLiteral("L")});
        for (int b = 1; b <= o.benchBands; ++b) {
            const QString group = QStringLiteral("G%1").arg(b, 3, 10, QLatin1Char('0'));
            w.insert(QStringLiteral("RepBand"),
                     {rep, QStringLiteral("Band%1").arg(b, 3, 10, QLatin1Char('0')), group, b % 4, 0.0, 0.0,
                      0.0, 0.0, b % 3, b % 16});
            for (int c = 1; c <= o.benchControls; ++c)
                w.insert(QStringLiteral("RepCtrl"),
                         {rep, group, QStringLiteral("Fld%1:%2").arg(c % 50).arg(c), 1 + c % 6,
                          QStringLiteral("Label"), 10.0, QStringLiteral("Arial,9,,0"),
                          QStringLiteral("Arial,9,,0"), 5.0, c % 4, c % 5 != 0, c, QString(), c % 16, 0.0,
                          0.0, 0.0, 0.0, false});
        }
    }
    // Labels for Fld0 to Fld49, the field names that control names above use.
    for (int f = 0; f < 50; ++f)
        w.insert(QStringLiteral("TextField"),
                 {QStringLiteral("Fld%1").arg(f), QStringLiteral("Bench field %1").arg(f),
                  QStringLiteral("F%1").arg(f), 40, true});
}

} // namespace

// Accepts exactly three comma-separated integers, each from 1 to 100000 after trimming. For
// example " 10, 5,20" sets 10 reports, 5 bands and 20 controls. Options are written only after all
// three pass, so a false result leaves them unchanged.
bool parseGenerate(const QString &text, Options &options) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return false;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || v[i] < 1 || v[i] > 100000)
            return false;
    }
    options.benchReports = v[0];
    options.benchBands = v[1];
    options.benchControls = v[2];
    return true;
}

// Builds the hidden name ".kind-pid-id" in dir. The pid lets removeDeadWork find leftovers of
// ended processes, and the 128-bit id, written as 32 hex digits, keeps one process's names apart.
QString workPath(const QString &dir, const QString &kind) {
    return QDir(dir).filePath(QStringLiteral(".%1-%2-%3")
                                  .arg(kind)
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(QUuid::createUuid().toString(QUuid::Id128)));
}

void removeDeadWork(const QString &dir) {
    static const QRegularExpression work(
        QStringLiteral("^\\.(KVT3\\.sqlite\\.copy|KVT3\\.sqlite\\.import|kvt-export|kvt-datadir)-(\\d+)-[0-"
                       "9a-f]+(-journal)?$"));
    const QDir d(dir);
    // A stopped export's moves still need its work folder: it goes once they are finished.
    const bool swapPending = QFileInfo::exists(d.filePath(QString::fromLatin1(SwapManifestName)));
    for (const QString &name :
         d.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
        const auto m = work.match(name);
        // While a swap manifest exists, export work folders are kept even when their process is
        // gone.
        if (!m.hasMatch() || (swapPending && m.captured(1) == QLatin1String("kvt-export")))
            continue;
        const pid_t pid = pid_t(m.captured(2).toLongLong());
        // Signal 0 only tests whether the process exists. A name is removed only on ESRCH, so a
        // live process or any other error, such as EPERM, keeps it.
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue; // alive, or not ours to judge
        const QFileInfo f(d.filePath(name));
        // A symlink is removed as a link and never followed into a directory.
        if (f.isDir() && !f.isSymLink())
            QDir(f.filePath()).removeRecursively();
        else
            QFile::remove(f.filePath());
    }
}

// Opens read-only without following a final symlink and fsyncs it. On a directory this flushes its
// entries, as moveIntoPlace needs after a rename. errno from fsync is restored after close so
// callers can read it.
bool syncPath(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool moveIntoPlace(const QString &from, const QString &to) {
    // Only a failed rename returns false; the directory sync is attempted but its result is
    // ignored.
    if (!QFile::rename(from, to))
        return false;
    syncPath(QFileInfo(to).absolutePath());
    return true;
}

// Empty when dir holds no store; otherwise a refusal naming dir and the store found.
QString alreadyHoldsStore(const QString &dir) {
    const QString store = existingStore(dir);
    if (store.isEmpty())
        return QString();
    return QStringLiteral("'%1' already holds a store (%2); nothing was changed").arg(dir, store);
}

QString create(const QString &dir, const Options &options) {
    const QString store = QDir(dir).filePath(QString::fromLatin1(Database::StoreFileName));
    // Refuses first, before anything on disk is touched.
    if (QString refused = alreadyHoldsStore(dir); !refused.isEmpty())
        return refused;
    if (QFileInfo::exists(dir) && !QFileInfo(dir).isDir())
        return QStringLiteral("'%1' exists and is not a directory").arg(dir);
    // Recorded before mkpath, so cleanup removes the folder only when this call created it.
    const bool madeDir = !QFileInfo::exists(dir);
    if (!QDir().mkpath(dir))
        return QStringLiteral("Cannot create directory '%1'").arg(dir);

    QString result;
    // Set only once newStore returns. If creating the file throws, no store file is deleted, since
    // this call may not have made one.
    bool made = false;
    try {
        std::unique_ptr<Store> s = newStore(store, QString());
        made = true;
        Writer w(*s);
        // Tables, the journal statement and all rows go into one write. Any exception rolls it
        // back and is rethrown, so the outer handler sees the failure.
        s->beginWrite(QStringLiteral("Cannot create the store"));
        try {
            for (const auto &t : reportdef::allTables())
                s->createTables(t.createStatements, QStringLiteral("Cannot create table %1").arg(t.fileName));
            w.exec(s->journalStatement());
            if (options.demo) {
                addDemoReports(w);
                addTexts(w);
            }
            if (options.benchReports > 0)
                addBench(w, options);
            s->commitWrite(QStringLiteral("Cannot create the store"));
        } catch (...) {
            s->rollbackWrite();
            throw;
        }
        // Protection runs after the commit, outside the write; a FrameworkError here still leads
        // to the store being removed below.
        if (options.protect)
            protectAllTables(*s);
    } catch (const FrameworkError &e) {
        result = e.message();
    }
    // Never leave a half-made store behind, nor the folder made for it.
    if (!result.isEmpty() && made)
        QFile::remove(store);
    // The whole folder goes, since madeDir means it did not exist before this call.
    if (!result.isEmpty() && madeDir)
        QDir(dir).removeRecursively();
    return result;
}

} // namespace kvt::datadir
