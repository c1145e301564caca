#pragma once

#include <QLatin1String>
#include <QWidget>

#include <gtest/gtest.h>

// The child widget of that object name; a missing one fails the test.
template <class T>
T* child(QWidget* root, const char* name) {
  T* found = root->findChild<T*>(QLatin1String(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}
