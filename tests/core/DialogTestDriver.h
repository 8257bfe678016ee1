#pragma once
// Drives modal dialogs from a test: the action runs on the next modal window
// as soon as it is up (from a timer, while the dialog's own loop runs), so
// the test can read the dialog and click its real buttons. A dialog the
// action leaves open fails the test and is closed, so nothing ever hangs.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

inline void OnNextModal(std::function<void(QWidget* modal)> action, int timeoutMs = 5000)
{
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    auto handled = std::make_shared<QPointer<QWidget>>();
    auto done = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!*done && modal) {
            *done = true;
            *handled = modal;
            started->restart();
            action(modal);
            return;
        }
        if (*done && (handled->isNull() || !(*handled)->isVisible())) {
            timer->deleteLater();
            return;
        }
        if (started->elapsed() > timeoutMs) {
            ADD_FAILURE() << (*done ? "the dialog stayed open" : "no dialog came up");
            if (*done && !handled->isNull())
                (*handled)->close();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

// The visible button whose caption (without "&") is text.
inline QAbstractButton* FindButton(QWidget* dialog, const QString& text)
{
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text().remove(QLatin1Char('&')) == text)
            return b;
    return nullptr;
}

// Clicks the button with the mouse; fails the test when there is none.
inline void ClickButton(QWidget* dialog, const QString& text)
{
    QAbstractButton* b = FindButton(dialog, text);
    if (!b) {
        ADD_FAILURE() << "no button " << text.toStdString();
        return;
    }
    QTest::mouseClick(b, Qt::LeftButton);
}
