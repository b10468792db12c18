"""Reusable pieces for driving the real Sonavel binary on a private desktop."""
