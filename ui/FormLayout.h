// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

// The main window's layout as the original form had it: every control under its
// designed name, in fixed pixels. TForm1 builds the window from this table; the window
// tests read it too, so a control's place, caption or name is written down once.

namespace frazobor {

enum class ControlKind {
    Tabs,    // QTabWidget
    Page,    // a tab page: a QWidget the tabs place and show
    Group,   // QGroupBox
    Button,  // QPushButton
    Label,   // QLabel
    Link,    // LinkLabel
    TextBox, // QPlainTextEdit
};

struct ControlLayout {
    const char* name;
    ControlKind kind;
    // The designed parent's name; "Form1" is the window itself.
    const char* parent;
    // UTF-8. A page's is its tab's; a text box and a group have none.
    const char* caption;
    // In the parent's pixels. A label sizes itself to its caption, so only its place
    // counts; a page is placed by the tabs.
    QRect geometry;
    // UTF-8, what a screen reader says for the control; nullptr for the total, whose
    // text, its number included, is what should be said.
    const char* accessibleName;
    bool hiddenAtStart = false;
    bool bold = false;
};

// Parents come before the controls inside them. The total's caption is the designed
// one; start-up puts the number after it.
// clang-format off
inline constexpr ControlLayout kFormLayout[] = {
    {"PageControl1", ControlKind::Tabs,    "Form1",        "",                                 QRect(0, 0, 449, 361),    "Вкладки"},
    // "Проверка": practice.
    {"TabSheet1",    ControlKind::Page,    "PageControl1", "Проверка",                         QRect(),                  "Проверка"},
    {"Button2",      ControlKind::Button,  "TabSheet1",    "Показать рандомную фразу",         QRect(8, 8, 201, 25),     "Показать рандомную фразу"},
    {"GroupBox1",    ControlKind::Group,   "TabSheet1",    "",                                 QRect(224, 0, 209, 41),   "По очереди"},
    {"Button4",      ControlKind::Button,  "GroupBox1",    "По очереди",                       QRect(8, 10, 137, 25),    "По очереди"},
    {"Button5",      ControlKind::Button,  "GroupBox1",    "Сброс",                            QRect(152, 10, 49, 25),   "Сброс"},
    {"Label3",       ControlKind::Label,   "TabSheet1",    "Она:",                             QRect(8, 40, 0, 0),       "Она:"},
    {"Memo3",        ControlKind::TextBox, "TabSheet1",    "",                                 QRect(8, 64, 425, 89),    "Она:"},
    {"Button3",      ControlKind::Button,  "TabSheet1",    "Показать пример ответа",           QRect(8, 176, 425, 25),   "Показать пример ответа"},
    {"Label4",       ControlKind::Label,   "TabSheet1",    "Ты:",                              QRect(8, 208, 0, 0),      "Ты:",  true},
    {"Memo4",        ControlKind::TextBox, "TabSheet1",    "",                                 QRect(8, 232, 425, 89),   "Ты:",  true},
    // "Добавить": entering new pairs.
    {"TabSheet2",    ControlKind::Page,    "PageControl1", "Добавить",                         QRect(),                  "Добавить"},
    {"Label1",       ControlKind::Label,   "TabSheet2",    "Она:",                             QRect(8, 8, 0, 0),        "Она:"},
    {"Memo1",        ControlKind::TextBox, "TabSheet2",    "",                                 QRect(8, 32, 425, 89),    "Она:"},
    {"Label2",       ControlKind::Label,   "TabSheet2",    "Ты:",                              QRect(8, 128, 0, 0),      "Ты:"},
    {"Memo2",        ControlKind::TextBox, "TabSheet2",    "",                                 QRect(8, 152, 425, 89),   "Ты:"},
    {"Button1",      ControlKind::Button,  "TabSheet2",    "Добавить",                         QRect(176, 256, 75, 25),  "Добавить"},
    // "О программе": where the phrases come from.
    {"TabSheet3",    ControlKind::Page,    "PageControl1", "О программе",                      QRect(),                  "О программе"},
    {"Label7",       ControlKind::Link,    "TabSheet3",    "Все взято из этой темы (закрыта)", QRect(256, 64, 0, 0),     "Все взято из этой темы (закрыта)"},
    {"Label8",       ControlKind::Link,    "TabSheet3",    "Новая тема",                       QRect(370, 83, 0, 0),     "Новая тема"},
    {"Label9",       ControlKind::Link,    "TabSheet3",    "Тема с программой",                QRect(168, 256, 0, 0),    "Тема с программой"},
    // Under the tabs.
    {"Label5",       ControlKind::Label,   "Form1",        "Всего:",                           QRect(8, 368, 0, 0),      nullptr,   false, true},
    {"Label6",       ControlKind::Label,   "Form1",        "© ФБ",                             QRect(408, 368, 0, 0),    "Подпись", false, true},
};
// clang-format on

} // namespace frazobor
