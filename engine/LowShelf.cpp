#include "LowShelf.h"

#include <cmath>

namespace pluvo
{
void LowShelf::setCoefficients(double amount, double sampleRate)
{
    const double A = std::pow(10.0, ((amount / 127.0) * -15.0) / 40.0);
    const double w0 = 1378.604451344704 / sampleRate; // 2 pi 219.411713 Hz / rate
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    const double beta = std::sqrt(A) * sn / 0.321867615;
    const double a0 = (A + 1.0) + (A - 1.0) * cs + beta;
    b0 = A * ((A + 1.0) - (A - 1.0) * cs + beta) / a0;
    b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / a0;
    b2 = A * ((A + 1.0) - (A - 1.0) * cs - beta) / a0;
    a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs) / a0;
    a2 = ((A + 1.0) + (A - 1.0) * cs - beta) / a0;
}
} // namespace pluvo
