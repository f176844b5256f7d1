#pragma once
// Drives a modal dialog from inside its own event loop: `operate` runs on
// the dialog of class T as soon as it is the active modal widget.
#include <functional>
#include <type_traits>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

template <class T = QWidget>
void WhenOpen(std::type_identity_t<std::function<void(T*)>> operate)
{
    QTimer::singleShot(0, [operate] {
        T* box = nullptr;
        const bool open = QTest::qWaitFor(
            [&] { return (box = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; }, 5000);
        if (!open) {
            ADD_FAILURE() << "no dialog opened";
            return;
        }
        operate(box);
    });
}
