#pragma once

#include <QCheckBox>

class QTimer;

// Check box painted by the installer: a rounded box whose accent fill and tick are drawn in
// over about 160 ms when it is checked, and drawn out again when it is cleared.
class CustomCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit CustomCheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // How far the tick is drawn, 0 to 1.
    double progress() const { return m_progress; }

public Q_SLOTS:
    void onTimerTimeout();

protected:
    bool event(QEvent* e) override;
    // The whole painted area takes the click, text included.
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* e) override;

private:
    double target() const { return isChecked() ? 1.0 : 0.0; }

    double m_progress = 0;
    QTimer* m_timer = nullptr;
};
