"""Measuring the app from outside: /proc, the accessibility bus and the null sink."""
