#pragma once
// The sort key of a point number: prefix, digit run and suffix, each
// right-aligned in 20 characters, so that a plain comparison of keys puts
// 9 before 10 before 100 and 12 before 12a.

#include <QString>

namespace vermo {

QString pointNumberSortKey( const QString &number );

} // namespace vermo
