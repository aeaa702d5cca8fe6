"""The pose of a rolling-shutter image from pixels: OpenCV's K and distortion of a sensor
reading rows top to bottom, 100 matches of which 30 are wrong. Run from the repository root:
    PYTHONPATH=build/python python3 examples/camera_example.py
"""
import numpy as np

import dorvak

d = np.loadtxt("examples/camera_points.csv", delimiter=",")  # X, Y, Z, x, y per row
X, pixels = d[:, :3], d[:, 3:]
K = np.array([[1000.0, 0, 652], [0, 1010, 347], [0, 0, 1]])
dist = np.array([[-0.25, 0.08, 1e-3, -5e-4, 0]])  # as cv2.calibrateCamera returns it
cam = dorvak.Camera(K, dist, readout="rows")  # top to bottom; poses at r0 = cy
pose = dorvak.ransac(X, pixels, camera=cam, threshold=4.0)  # pixels
print(f"inliers {pose.inliers.sum()} of {len(X)}, rms {pose.rms:.2f} px")
print("R =\n", pose.R.round(5))
print("centre", (-pose.R.T @ pose.C).round(4))
print("w", (np.degrees(pose.w) * 720).round(3), "deg/frame")  # per line, 720 lines a frame
