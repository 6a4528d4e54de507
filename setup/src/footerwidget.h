#pragma once

#include <QWidget>

// The window's footer band: a light vertical gradient whose two lower corners are rounded.
class FooterWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FooterWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};
