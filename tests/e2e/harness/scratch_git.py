"""git in a test's scratch repository: none of the machine's or the user's
settings, and an author of its own, so that what a recipe does there is
what the README says, on any machine."""
import subprocess

# No ~/.gitconfig and no /etc/gitconfig: a user's merge or diff settings
# would change what the recipes under test do.
ISOLATED = {"GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1"}
AUTHOR = {"GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@example.org",
          "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@example.org"}


def git_env(base, **more):
    """`base` (an environment) with git isolated and an author, and `more`."""
    return dict(base, **ISOLATED, **AUTHOR, **more)


def run_git(test, repo, env, *args, check=True, timeout=120):
    """git ARGS in `repo`; with `check`, a failure fails `test` with git's
    own words."""
    result = subprocess.run(["git", *args], cwd=repo, env=env, capture_output=True, timeout=timeout)
    if check and result.returncode != 0:
        test.fail(f"git {' '.join(args)}: {result.returncode} {result.stderr.decode(errors='replace')}")
    return result
