#pragma once

#include <QWidget>

class QLineEdit;

// A frameless line edit inside a painted white field with a rounded grey border.
class CustomInput : public QWidget
{
    Q_OBJECT
public:
    explicit CustomInput(QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLineEdit* m_edit = nullptr;
};
