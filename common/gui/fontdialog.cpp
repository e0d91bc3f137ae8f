/*
 * Implements a font dialog that works on FontDesc values, and runFontDialog, which the dialog
 * service's chooseFont calls. The dialog edits face, size, four style flags and a colour. The
 * colour comes from a combo of basic colours, named system colours and a last Custom entry whose
 * value is set on demand. setFontDesc loads a font, fontDesc reads the controls back, and every
 * control change redraws a preview label through applyFontDesc. runFontDialog runs the dialog
 * through dialogs() so that a test service can answer it, and it writes the font back only when
 * the dialog is accepted.
 */
#include "common/gui/fontdialog.h"
#include "common/gui/dialogservice.h"
#include "common/gui/fontconv.h"
#include "common/gui/namedcombo.h"
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kvt {
namespace {

// A colour combo entry: its display name and stored colour value.
struct NamedColor {
    const char *name;
    qint32 value;
};

// The sixteen basic colours of the standard font dialog, as 0x00BBGGRR.
const NamedColor BasicColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

// System colours offered by name (low byte: the Windows colour index).
const NamedColor SystemChoices[] = {
    {"Window Text", qint32(0x80000008u)},     {"Window", qint32(0x80000005u)},
    {"Button Face", qint32(0x8000000Fu)},     {"Button Text", qint32(0x80000012u)},
    {"Highlight", qint32(0x8000000Du)},       {"Highlight Text", qint32(0x8000000Eu)},
    {"Gray Text", qint32(0x80000011u)},       {"Info Text", qint32(0x80000017u)},
    {"Info Background", qint32(0x80000018u)},
};

// Name of the last combo entry, which holds any colour the lists above lack.
const char CustomName[] = "Custom";

QIcon swatch(qint32 value) {
    // A 16 by 12 colour sample for the combo; system colours are drawn in the current palette's
    // colour.
    QPixmap pm(16, 12);
    pm.fill(toQColor(value));
    return QIcon(pm);
}

} // namespace

FontDialog::FontDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Font"));
    setObjectName(QStringLiteral("FontDialog"));

    m_face = new QComboBox(this);
    m_face->setObjectName(QStringLiteral("cmbFace"));
    m_face->setEditable(true);
    // Editable so a face that is not installed can be typed or kept; NoInsert keeps typed names
    // out of the list.
    m_face->setInsertPolicy(QComboBox::NoInsert);
    m_face->addItems(QFontDatabase::families());
    m_face->setAccessibleName(QStringLiteral("Font"));
    // Called here, before the dialog is first shown, as announceByName requires.
    announceByName(m_face);

    m_size = new QSpinBox(this);
    m_size->setObjectName(QStringLiteral("spnSize"));
    // setValue clamps to this range, so a stored size of 0 or less shows as 1.
    m_size->setRange(1, 1638);

    m_bold = new QCheckBox(QStringLiteral("Bold"), this);
    m_italic = new QCheckBox(QStringLiteral("Italic"), this);
    m_underline = new QCheckBox(QStringLiteral("Underline"), this);
    m_strikeOut = new QCheckBox(QStringLiteral("Strikeout"), this);

    m_color = new QComboBox(this);
    m_color->setObjectName(QStringLiteral("cmbColor"));
    m_color->setAccessibleName(QStringLiteral("Color"));
    announceByName(m_color);
    for (const NamedColor &c : BasicColors)
        m_color->addItem(swatch(c.value), QString::fromLatin1(c.name), c.value);
    // Separators carry no item data, and setColor skips them by testing isValid.
    m_color->insertSeparator(m_color->count());
    for (const NamedColor &c : SystemChoices)
        m_color->addItem(swatch(c.value), QString::fromLatin1(c.name), c.value);
    m_color->insertSeparator(m_color->count());
    // Custom must stay the last item because customIndex is count minus one; its data 0 is
    // replaced by setColor.
    m_color->addItem(swatch(0), QString::fromLatin1(CustomName), qint32(0));

    m_colorButton = new QPushButton(QStringLiteral("..."), this);
    m_colorButton->setObjectName(QStringLiteral("btnColor"));
    m_colorButton->setToolTip(QStringLiteral("Choose a custom color"));

    m_preview = new QLabel(QStringLiteral("AaBbYyZz"), this);
    m_preview->setObjectName(QStringLiteral("lblPreview"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumHeight(48);
    m_preview->setFrameShape(QFrame::StyledPanel);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK and Cancel as the other dialogs have them.
    for (QAbstractButton *b : m_buttons->buttons())
        b->setMinimumSize(75, 25);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Font:"), m_face);
    form->addRow(QStringLiteral("Size:"), m_size);
    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(m_color, 1);
    colorRow->addWidget(m_colorButton);
    form->addRow(QStringLiteral("Color:"), colorRow);

    auto *effects = new QGroupBox(QStringLiteral("Style"), this);
    auto *effectsLayout = new QVBoxLayout(effects);
    for (QCheckBox *b : {m_bold, m_italic, m_underline, m_strikeOut})
        effectsLayout->addWidget(b);

    auto *top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addWidget(effects);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_preview);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_colorButton, &QPushButton::clicked, this, &FontDialog::pickColor);
    connect(m_face, &QComboBox::currentTextChanged, this, &FontDialog::updatePreview);
    connect(m_size, qOverload<int>(&QSpinBox::valueChanged), this, &FontDialog::updatePreview);
    connect(m_color, qOverload<int>(&QComboBox::currentIndexChanged), this, &FontDialog::updatePreview);
    for (QCheckBox *b : {m_bold, m_italic, m_underline, m_strikeOut})
        connect(b, &QCheckBox::toggled, this, &FontDialog::updatePreview);

    // Colour 0 matches Black before Custom is reached, so a new dialog shows Black; the explicit
    // preview call draws this first state.
    setColor(0);
    updatePreview();
}

int FontDialog::customIndex() const {
    return m_color->count() - 1;
}

void FontDialog::setFontDesc(const FontDesc &font) {
    // The face is kept as written even when no such font is installed.
    m_face->setCurrentText(font.name);
    m_size->setValue(font.size);
    m_bold->setChecked(font.bold);
    m_italic->setChecked(font.italic);
    m_underline->setChecked(font.underline);
    m_strikeOut->setChecked(font.strikeOut);
    setColor(font.color);
    // Called directly because a setter whose value does not change emits no signal, and the
    // preview must still show the loaded font.
    updatePreview();
}

FontDesc FontDialog::fontDesc() const {
    FontDesc f;
    // The typed face is trimmed and need not be an installed family.
    f.name = m_face->currentText().trimmed();
    f.size = m_size->value();
    f.bold = m_bold->isChecked();
    f.italic = m_italic->isChecked();
    f.underline = m_underline->isChecked();
    f.strikeOut = m_strikeOut->isChecked();
    f.color = color();
    return f;
}

void FontDialog::setColor(qint32 color) {
    // Only the listed entries before Custom are compared, so an exact value selects a named entry:
    // 0x0000FF selects Red and 0x80000008 selects Window Text.
    for (int i = 0; i < customIndex(); ++i) {
        const QVariant v = m_color->itemData(i);
        if (v.isValid() && v.toInt() == color) {
            m_color->setCurrentIndex(i);
            return;
        }
    }
    // Any other value, such as 0x123456, goes into Custom together with a matching swatch.
    m_color->setItemData(customIndex(), color);
    m_color->setItemIcon(customIndex(), swatch(color));
    m_color->setCurrentIndex(customIndex());
}

qint32 FontDialog::color() const {
    // Read from the selected item's data, so Custom yields whatever setColor last stored there.
    return qint32(m_color->currentData().toInt());
}

void FontDialog::chooseCustomColor(const QColor &color) {
    // An invalid colour means the colour dialog was cancelled and changes nothing; a chosen colour
    // becomes a direct value and may then match a basic entry.
    if (color.isValid())
        setColor(fromQColor(color));
}

void FontDialog::pickColor() {
    // The colour dialog starts at the current colour, with a system colour resolved through the
    // palette.
    const QColor chosen = QColorDialog::getColor(toQColor(color()), this, QStringLiteral("Color"));
    chooseCustomColor(chosen);
}

void FontDialog::updatePreview() {
    applyFontDesc(m_preview, fontDesc());
}

bool runFontDialog(FontDesc &font, QWidget *parent) {
    FontDialog dialog(parent);
    dialog.setFontDesc(font);
    if (dialogs().execDialog(dialog) != QDialog::Accepted)
        return false;
    // font is written only on acceptance; on cancel it keeps the value it came with.
    font = dialog.fontDesc();
    return true;
}

} // namespace kvt
