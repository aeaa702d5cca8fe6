// The pose of a rolling-shutter image from pixels: OpenCV's K and distortion of a sensor reading
// rows top to bottom, 100 matches of which 30 are wrong (examples/camera_points.csv).
//   camera_example examples/camera_points.csv
#include <dorvak/dorvak_ransac.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  std::FILE* f = std::fopen(argc > 1 ? argv[1] : "examples/camera_points.csv", "r");
  if (!f) return 2;
  std::vector<double> X, pixels;  // 3xN and 2xN, one point after another
  char line[256];
  double a, b, c, x, y;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "%lf,%lf,%lf,%lf,%lf", &a, &b, &c, &x, &y) == 5)
      X.insert(X.end(), {a, b, c}), pixels.insert(pixels.end(), {x, y});
  std::fclose(f);

  const double K[9] = {1000, 0, 652, 0, 1010, 347, 0, 0, 1};  // row-major, as OpenCV writes it
  const double dist[5] = {-0.25, 0.08, 1e-3, -5e-4, 0};       // k1, k2, p1, p2, k3
  DorvakCamera camera;                                         // rows, top to bottom, r0 = cy
  if (dorvakCameraFromK(K, dist, 5, camera) != DorvakStatus::Ok) return 2;
  DorvakRansacOptions options;
  options.pixelThreshold = 4;
  const int n = static_cast<int>(X.size() / 3);
  const DorvakPose pose = dorvakRansac(X.data(), pixels.data(), n, camera, options);
  if (!pose.ok) return std::printf("no pose: %s\n", dorvakStatusText(pose.status)), 1;
  const double* R = pose.R;  // column-major
  std::printf("inliers %zu of %d, rms %.2f px\n", pose.inliers.size(), n, pose.rms);
  for (int i = 0; i < 3; ++i) std::printf("R  %9.5f %9.5f %9.5f\n", R[i], R[i + 3], R[i + 6]);
  for (int i = 0; i < 3; ++i)  // the centre -R' C
    std::printf("centre[%d] %.4f\n", i,
                -(R[3 * i] * pose.C[0] + R[3 * i + 1] * pose.C[1] + R[3 * i + 2] * pose.C[2]));
  const double perFrame = 720 * 180 / 3.14159265358979;  // radians per line to deg per frame
  std::printf("w %.3f %.3f %.3f deg/frame\n", pose.w[0] * perFrame, pose.w[1] * perFrame,
              pose.w[2] * perFrame);
  return 0;
}
