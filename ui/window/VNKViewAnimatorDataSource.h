#pragma once

class VNKViewAnimator;

// What a view animator animates: the value it starts from, and each new value as it goes.
class VNKViewAnimatorDataSource {
 public:
  virtual ~VNKViewAnimatorDataSource() = default;
  virtual double currentAnimationValueForAnimator(VNKViewAnimator* animator) = 0;
  virtual void animator(VNKViewAnimator* animator, double changedValueTo) = 0;
};
