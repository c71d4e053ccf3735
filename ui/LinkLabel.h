// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace frazobor {

// A label that opens a web page: drawn as the window's other captions are (its font,
// regular, in the window-text colour), with a pointing-hand cursor over it and a
// Clicked() signal when the mouse button goes up over it. TForm1.ui places it as a
// promoted QLabel, which is built from its parent alone and given its text after.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace frazobor
