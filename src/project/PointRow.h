#pragma once
// One survey point as the points table holds it. x and y are in the
// desktop's axis order (the swap box decides how they map onto the device
// project's south-to-north / west-to-east columns).

#include <QString>
#include <optional>

namespace vermo {

struct PointRow
{
    qint64 id = 0; //!< 0 for a row that has no id yet
    bool tg = false;
    QString nr;
    QString code;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> h;
    std::optional<double> lat; //!< degrees, as read from the project
    std::optional<double> lon;
    QString sort; //!< pointNumberSortKey(nr); null while never keyed

    bool operator==( const PointRow &o ) const
    {
      return id == o.id && tg == o.tg && nr == o.nr && code == o.code && x == o.x && y == o.y && h == o.h
             && lat == o.lat && lon == o.lon && sort == o.sort;
    }
    bool operator!=( const PointRow &o ) const { return !( *this == o ); }
};

} // namespace vermo
