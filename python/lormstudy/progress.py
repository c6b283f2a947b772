"""A one-line progress bar: tasks done of the total, failed fits, estimated time left.
On a terminal the line is redrawn in place; elsewhere (logs, CI) a line is printed at
every tenth of the study."""
import sys
import time


def _clock(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class Progress:
    def __init__(self, label, total, done=0, failed=0, stream=None, width=30):
        self.label, self.total, self.width = label, total, width
        self.done, self.failed = done, failed
        self.stream = stream or sys.stderr
        self.tty = self.stream.isatty()
        self.start_done, self.start = done, time.monotonic()
        self.shown_tenth = -1

    def line(self):
        run = self.done - self.start_done
        left = self.total - self.done
        if left == 0:
            eta = "done"
        elif run == 0:
            eta = "ETA --:--:--"
        else:
            eta = "ETA " + _clock((time.monotonic() - self.start) / run * left)
        fill = self.width * self.done // self.total if self.total else self.width
        return (f"{self.label}: [{'#' * fill}{'.' * (self.width - fill)}] {self.done}/{self.total} done, "
                f"{self.failed} failed, {eta}")

    def update(self, done=None, failed=None):
        if done is not None:
            self.done = done
        if failed is not None:
            self.failed = failed
        if self.tty:
            self.stream.write("\r" + self.line() + "\033[K")
            self.stream.flush()
            return
        tenth = 10 * self.done // self.total if self.total else 10
        if tenth != self.shown_tenth:
            self.shown_tenth = tenth
            print(self.line(), file=self.stream, flush=True)

    def finish(self):
        if self.tty:
            self.stream.write("\r" + self.line() + "\033[K\n")
            self.stream.flush()
        elif 10 * self.done // max(self.total, 1) != self.shown_tenth:
            print(self.line(), file=self.stream, flush=True)
