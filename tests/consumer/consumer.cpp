// Defines, as a user program would, functions and a type named like common helpers, then
// calls every library entry, so that each object of the library that could define them is
// linked in. Exit 0 when the calls behave.
#include <dorvak/dorvak.h>
#include <dorvak/dorvak_ransac.h>

#include <Eigen/Core>

#include <cmath>
#include <cstdio>

struct Motion {
  Eigen::Vector3d velocity = Eigen::Vector3d::Zero();
  double speed() const;
};
double Motion::speed() const { return velocity.norm(); }

Eigen::Matrix3d skew(const Eigen::Vector3d& a) {
  Eigen::Matrix3d S;
  S << 0, -a(2), a(1), a(2), 0, -a(0), -a(1), a(0), 0;
  return S;
}

Eigen::Vector3d cross(const Eigen::Vector3d& a, const Eigen::Vector3d& b) { return skew(a) * b; }

// First order only: a user's own rotationExp, which must be the one this program calls.
Eigen::Matrix3d rotationExp(const Eigen::Vector3d& a) {
  return Eigen::Matrix3d::Identity() + skew(a);
}

template <int n, int m, typename T>
bool solveInPlace(T (&a)[n][n], T (&b)[n][m]) {
  for (int i = 0; i < n; ++i) {
    if (a[i][i] == 0) return false;
    for (int j = 0; j < m; ++j) b[i][j] /= a[i][i];
  }
  return true;
}
template bool solveInPlace<6, 1, double>(double (&)[6][6], double (&)[6][1]);
template bool solveInPlace<6, 6, double>(double (&)[6][6], double (&)[6][6]);

int main() {
  int failures = 0;
  const auto check = [&failures](bool ok, const char* what) {
    if (!ok) std::printf("FAIL: %s\n", what), ++failures;
  };

  // A still camera at the origin looking at points in front of it.
  const int n = 40;
  double X[3 * n], u[2 * n];
  for (int k = 0; k < n; ++k) {
    X[3 * k] = std::sin(1.3 * k);
    X[3 * k + 1] = std::cos(0.7 * k);
    X[3 * k + 2] = 4 + std::sin(0.3 * k);
    u[2 * k] = X[3 * k] / X[3 * k + 2];
    u[2 * k + 1] = X[3 * k + 1] / X[3 * k + 2];
  }
  double C[60], t[60], v[60], w[60];
  check(dorvak(X, u, 0.0, C, t, v, w) > 0, "dorvak finds the still camera");
  const DorvakPose pose = dorvakRansac(X, u, n, 0.0);
  check(pose.ok && pose.inliers.size() == n, "dorvakRansac finds the still camera");
  double p[2];
  check(dorvakProject(pose, X, p) && std::abs(p[0] - u[0]) < 1e-6, "dorvakProject");
  check(dorvakRefine(pose, X, u, n).ok, "dorvakRefine");

  // The program's own helpers, not the library's.
  check(rotationExp(Eigen::Vector3d(0, 0, 2))(0, 0) == 1, "the program's rotationExp");
  Motion m;
  m.velocity = cross(Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY());
  check(m.speed() == 1, "the program's Motion and cross");
  double a[6][6] = {}, b[6][1] = {};
  for (int i = 0; i < 6; ++i) a[i][i] = 2, b[i][0] = 1;
  check(solveInPlace(a, b) && b[5][0] == 0.5, "the program's solveInPlace");
  if (failures == 0) std::printf("consumer: ok\n");
  return failures == 0 ? 0 : 1;
}
