/*
 * Builds what the page preview shows by reading the report, its bands and their controls from the
 * store, then laying the editor's in-edit values over them. setTables must come first: it sets up
 * the three queries on the reports table's database. read fills a PreviewReport from the report
 * row, its bands by name, and one controls read per band group. applyEdits then overwrites the
 * matching report, band or control with the current row of any table in edit and with text typed
 * into modified edits. Fonts are parsed once per string through PreviewFonts, with fldStrToFont's
 * messages silenced.
 */
#include "editor/previewsource.h"
#include "common/fldfuncs.h"
#include "common/gui/fontconv.h"
#include "common/messageservice.h"
#include "dbwidgets/dbedit.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include "reportdef/schema.h"
#include <algorithm>
#include <cmath>
#include <functional>

namespace kvt {

using namespace reportdef;

namespace {

/// Swallows the messages of fldStrToFont while the preview reads a font.
class QuietMessages : public MessageService {
public:
    // Answers without prompting: a message offering only Ok gets Ok, and any other button set gets
    // Cancel.
    MsgResult message(const QString &, const QString &, MsgIcon, MsgButtons buttons) override {
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Cancel;
    }
    void beep() override {}
};

using Getter = std::function<QVariant(const char *)>;

QString text(const Getter &g, const char *n) {
    return g(n).toString();
}
double number(const Getter &g, const char *n) {
    return g(n).toDouble();
}
int integer(const Getter &g, const char *n) {
    return g(n).toInt();
}
// Stored strings count as true only when they read "true" in any letter case, so "TRUE" gives true
// and "yes" gives false; other types go through QVariant::toBool.
bool flag(const Getter &g, const char *n) {
    const QVariant v = g(n);
    if (v.typeId() == QMetaType::QString)
        return v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return v.toBool();
}

void fillReport(PreviewReport &r, const Getter &g) {
    r.name = text(g, "RepName");
    r.title = text(g, "RepTitle");
    r.orient = text(g, "RepOrient");
    r.left = number(g, "RepLeftX");
    r.right = number(g, "RepRightX");
    r.top = number(g, "RepTopY");
    r.bottom = number(g, "RepBottomY");
}

void fillBand(PreviewBand &b, const Getter &g) {
    b.name = text(g, "RbdName");
    b.group = text(g, "RctGroup");
    b.type = integer(g, "RbdType");
    b.contentType = integer(g, "RbdContType");
    b.left = number(g, "RbdLeftX");
    b.right = number(g, "RbdRightX");
    b.top = number(g, "RbdTopY");
    b.bottom = number(g, "RbdBottomY");
    b.box = integer(g, "RbdBox");
}

void fillControl(PreviewControl &c, const Getter &g, PreviewFonts &fonts) {
    c.name = text(g, "RctName");
    c.type = integer(g, "RctType");
    c.label = text(g, "RctLabel");
    c.width = number(g, "RctWidth");
    c.labelWidth = number(g, "RctLabelWidth");
    c.labelFont = text(g, "RctLabelFnt");
    c.fieldFont = text(g, "RctFieldFnt");
    // Only the point size is kept here; PreviewFonts caches each parsed spec, so controls sharing
    // a font string parse it once.
    c.labelPoints = fonts.desc(c.labelFont).size;
    c.fieldPoints = fonts.desc(c.fieldFont).size;
    c.align = integer(g, "RctAlignHorPage");
    c.include = flag(g, "RctInclude");
    c.box = integer(g, "RctBox");
    c.spLeft = number(g, "RctSpLeft");
    c.spRight = number(g, "RctSpRight");
    c.spTop = number(g, "RctSpTop");
    c.spBottom = number(g, "RctSpBottom");
    c.newLine = flag(g, "RctNewLine");
}

// The getter holds ds by reference and must not outlive it; an unknown field name gives an invalid
// QVariant, which the helpers above turn into empty text, 0 or false.
Getter fieldsOf(DataSet &ds) {
    return [&ds](const char *n) {
        Field *f = ds.findField(QString::fromLatin1(n));
        return f ? f->value() : QVariant();
    };
}

} // namespace

// On a cache miss, the message service is swapped for the silent one around fldStrToFont and then
// put back, so a malformed spec stores its fallback description without a dialog.
FontDesc PreviewFonts::desc(const QString &fontSpec) {
    auto it = m_descs.constFind(fontSpec);
    if (it != m_descs.constEnd())
        return *it;
    FontDesc d;
    MessageService *before = &messages();
    QuietMessages quiet;
    setMessageService(&quiet);
    fldStrToFont(fontSpec, &d);
    setMessageService(before);
    return *m_descs.insert(fontSpec, d);
}

// Cached fonts carry a pixel size for one scale, so a new scale empties the cache. A size of 0 or
// less counts as 8 points, and the result is at least 1 px: 10 pt at 0.5 gives 5 px, and 1 pt at
// 0.3 rounds to 0 and becomes 1.
QFont PreviewFonts::font(const QString &fontSpec, double scale) {
    if (scale != m_scale) {
        m_fonts.clear();
        m_scale = scale;
    }
    auto it = m_fonts.constFind(fontSpec);
    if (it != m_fonts.constEnd())
        return *it;
    const FontDesc d = desc(fontSpec);
    QFont f = toQFont(d);
    f.setPixelSize(std::max(1, int(std::lround((d.size > 0 ? d.size : 8) * scale))));
    f.setKerning(false);
    return *m_fonts.insert(fontSpec, f);
}

PreviewSource::PreviewSource() = default;
PreviewSource::~PreviewSource() = default;

void PreviewSource::setTables(Table *reports, Table *bands, Table *controls) {
    m_tables[0] = reports;
    m_tables[1] = bands;
    m_tables[2] = controls;
    // Each query is owned by its unique_ptr, has no parent, and runs on the reports table's
    // database and session; it is uni-directional because every read only steps forward.
    const auto query = [&](const QString &sql) {
        auto q = std::make_unique<Query>(nullptr, QStringLiteral("QryPreview"));
        q->setDatabaseName(reports->databaseName());
        q->setSessionName(reports->sessionName());
        q->setSql({sql});
        q->setUniDirectional(true);
        return q;
    };
    m_repQuery = query(QStringLiteral("select * from Reports where RepName=:RepName"));
    // The order in which the tree lists the bands of a report: by name, which the band table's key
    // makes unique within a report.
    m_bandQuery = query(QStringLiteral("select * from RepBand where RepName=:RepName order by RbdName"));
    // The controls query takes both RepName and RctGroup, as set in read.
    m_ctrlQuery = query(controlQuerySql());
}

PreviewReport PreviewSource::read(const QString &repName, QString &error) {
    PreviewReport stored;
    // Returns an empty report and leaves error untouched when there is no name, no setTables yet,
    // or a closed reports table.
    if (repName.isEmpty() || !m_repQuery || !m_tables[0] || !m_tables[0]->isOpen())
        return stored;
    ++m_reads;
    try {
        ReadScope read(m_tables[0]->database());
        // The report and band queries are closed before their parameter changes, so the next open
        // runs with the new report name.
        for (Query *q : {m_repQuery.get(), m_bandQuery.get()}) {
            q->close();
            q->setParam(QStringLiteral("RepName"), repName);
        }
        m_repQuery->open();
        // An unknown report name also gives an empty report and leaves error as it was.
        if (m_repQuery->eof()) {
            m_repQuery->close();
            return stored;
        }
        fillReport(stored, fieldsOf(*m_repQuery));
        m_repQuery->close();
        m_bandQuery->open();
        for (; !m_bandQuery->eof(); m_bandQuery->next()) {
            PreviewBand b;
            fillBand(b, fieldsOf(*m_bandQuery));
            stored.bands.push_back(std::move(b));
        }
        m_bandQuery->close();
        // Bands of one group print the same controls: one read per group.
        QHash<QString, std::vector<PreviewControl>> groups;
        // Controls are read once per distinct group. With bands in groups A, B and A, there are
        // two control reads, and the third band receives a copy of A's list.
        for (PreviewBand &b : stored.bands) {
            auto it = groups.find(b.group);
            if (it == groups.end()) {
                std::vector<PreviewControl> controls;
                m_ctrlQuery->close();
                m_ctrlQuery->setParam(QStringLiteral("RepName"), repName);
                m_ctrlQuery->setParam(QStringLiteral("RctGroup"), b.group);
                m_ctrlQuery->open();
                const Getter g = fieldsOf(*m_ctrlQuery);
                for (; !m_ctrlQuery->eof(); m_ctrlQuery->next()) {
                    PreviewControl c;
                    fillControl(c, g, m_fonts);
                    controls.push_back(std::move(c));
                }
                m_ctrlQuery->close();
                it = groups.insert(b.group, controls);
            }
            b.controls = *it;
        }
        // Only a read that succeeds clears an earlier error.
        error.clear();
        return stored;
    } catch (const std::exception &e) {
        // All three queries are closed after a failure so the next read starts from a closed
        // query, and no partial result is returned.
        for (Query *q : {m_repQuery.get(), m_bandQuery.get(), m_ctrlQuery.get()})
            q->close();
        stored = PreviewReport();
        error =
            QStringLiteral("The report '%1' cannot be shown: %2").arg(repName, QString::fromUtf8(e.what()));
    }
    return stored;
}

void PreviewSource::applyEdits(PreviewReport &r, const QList<QPointer<DbEdit>> &edits) {
    // An empty name means nothing was read, so there is nothing to overlay.
    if (r.name.isEmpty())
        return;
    for (int t = 0; t < 3; ++t) {
        Table *table = m_tables[t];
        if (!table || !table->isOpen())
            continue;
        QHash<QString, QVariant> typed;
        for (const QPointer<DbEdit> &e : edits) {
            // Edits that are gone, unmodified or bound to another table are skipped.
            if (!e || !e->isModified() || e->dataSet() != table)
                continue;
            if (Field *f = e->field()) {
                try {
                    typed.insert(f->fieldName(), f->convertText(e->text()));
                } catch (const std::exception &) {
                    // Text the field will refuse shows the value in edit until it is corrected.
                }
            }
        }
        const bool editing = table->state() == DataSetState::Edit || table->state() == DataSetState::Insert;
        // A table in browse state with no typed text holds only stored values, which read already
        // supplied.
        if (!editing && typed.isEmpty())
            continue;
        const Getter fields = fieldsOf(*table);
        // Typed text takes precedence over the field's current value, field by field.
        const Getter g = [&](const char *n) {
            auto it = typed.constFind(QString::fromLatin1(n));
            return it != typed.constEnd() ? *it : fields(n);
        };
        // The table's current row may belong to another report; only rows of the shown report are
        // laid over it.
        if (text(g, "RepName") != r.name)
            continue;
        if (t == 0) {
            fillReport(r, g);
        } else if (t == 1) {
            const QString name = text(g, "RbdName");
            for (PreviewBand &b : r.bands)
                if (b.name == name) {
                    // The band row carries no controls, so the band keeps the controls as read.
                    std::vector<PreviewControl> keep = std::move(b.controls);
                    fillBand(b, g);
                    b.controls = std::move(keep);
                }
        } else {
            const QString group = text(g, "RctGroup"), name = text(g, "RctName");
            // Every band of the group holds its own copy of the group's controls, so each copy
            // gets the new values.
            for (PreviewBand &b : r.bands) {
                if (b.group != group)
                    continue;
                for (PreviewControl &c : b.controls)
                    if (c.name == name)
                        fillControl(c, g, m_fonts);
            }
        }
    }
}

} // namespace kvt
