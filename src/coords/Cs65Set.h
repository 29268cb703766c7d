#pragma once
// One parameter set of the 1965-zone polynomial: the degree, the input and
// output centres, the scale and the coefficient triangles of the two outputs.
// x (first input and output) is the northing, y (second) the easting, both in
// metres; everything is held in 80-bit long double.

namespace vermo {

//! The centre, scale and degree part of a set, as the tables under cs65/ give it.
struct Cs65Header
{
  int n;            //!< degree: 16 for zones 1 to 4, 12 for zone 5
  long double x0;   //!< input centre, northing (m)
  long double y0;   //!< input centre, easting (m)
  long double s;    //!< scale of both inputs (per metre)
  long double X0;   //!< output centre, northing (m)
  long double Y0;   //!< output centre, easting (m)
};

//! One non-zero coefficient pair: A[i][j] of the northing, B[i][j] of the easting.
struct Cs65Term
{
  int i;
  int j;
  long double a;
  long double b;
};

struct Cs65Set
{
  static constexpr int MaxDegree = 16;

  int n = 0;
  long double x0 = 0;
  long double y0 = 0;
  long double s = 0;
  long double X0 = 0;
  long double Y0 = 0;
  //! [i][j]: i is the power of the normalised northing, j of the easting;
  //! only the triangle i + j <= n is read.
  long double A[MaxDegree + 1][MaxDegree + 1] = {};
  long double B[MaxDegree + 1][MaxDegree + 1] = {};
};

/**
 * The coefficients of a set as the evaluator reads them fastest: each long
 * double coefficient c as two doubles whose sum is c exactly (c = hi + lo,
 * formed in long double). 80-bit values are slow to load; a double and the
 * sum of two doubles are not.
 */
struct Cs65SplitSet
{
  bool exact = false; //!< false when some coefficient can't be held so; the evaluator then reads the set itself
  double A[Cs65Set::MaxDegree + 1][Cs65Set::MaxDegree + 1][2] = {};
  double B[Cs65Set::MaxDegree + 1][Cs65Set::MaxDegree + 1][2] = {};
};

} // namespace vermo
