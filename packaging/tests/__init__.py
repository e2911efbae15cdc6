"""The a_release package's tests, each module's on a small fixture of fixtures/."""

import os

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
