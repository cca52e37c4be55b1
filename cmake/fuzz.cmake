# Map reader fuzz target.
