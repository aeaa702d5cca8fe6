"""Ctrl-C stops a long dorvak_ransac call in Octave: SIGINT sent to octave-cli a second into
interrupt_call.m ends the call with status 'interrupted' and no pose, stops the script there,
and Octave exits. The latency, from the signal to the script's cleanup, is printed; it is
checked against a bound far above its usual value (milliseconds) and far below the call's
length without the interrupt (60 s), so that a loaded machine does not fail it.

    interrupt_test.py OCTAVE_CLI PLUGIN_DIR SCRIPT
"""
import signal
import subprocess
import sys
import time

BOUND = 3.0

octave, plugins, script = sys.argv[1:4]
p = subprocess.Popen([octave, "-q", "-H", "--path", plugins, script],
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
lines, sent, ended = [], None, None
for line in p.stdout:
    lines.append(line.rstrip())
    if line.startswith("calling"):
        time.sleep(1)
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
    elif line.startswith("ended"):
        ended = time.monotonic()
p.wait()
exited = time.monotonic()

failures = []
if sent is None or ended is None:
    failures.append("the call never started or never ended")
else:
    print("ended %.3f s after SIGINT, Octave exited after %.3f s" % (ended - sent, exited - sent))
    if ended - sent > BOUND:
        failures.append("the call ended %.3f s after SIGINT" % (ended - sent))
    outcome = [l for l in lines if l.startswith("ended")][0].split(None, 3)[3]
    if outcome != "1 0 interrupted":
        failures.append("NaN pose, any inlier, status: %s" % outcome)
if "returned" in lines or "after the call" in lines:
    failures.append("the script went on after the interrupt")
if p.returncode == 0:
    failures.append("Octave exited with 0")
print("\n".join(lines))
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
